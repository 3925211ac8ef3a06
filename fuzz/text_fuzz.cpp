// The text helpers every parser stands on: strict integers, trimming,
// splitting into fields and pieces, UTF-8 repair and UTF-16 lengths, and the
// normalizing of typed text.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "common/text.h"

namespace {

using fuzz::Check;

// An independent reading of the strict integer grammar: optional sign, at
// least one digit, value within int64. The accumulator saturates, so very
// long inputs stay out of range without overflowing it.
std::optional<std::int64_t> ReferenceInt64(std::string_view text) {
  // The sign is taken off first so the loop below sees digits only; a second sign, as in "+-5", is
  // then refused as a non-digit.
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Catches a lone "+" or "-" as well as empty input, since the sign is already gone.
  if (text.empty()) return std::nullopt;
  // The limit is 2^63, one past INT64_MAX, because the digits of INT64_MIN reach it before the
  // sign is applied.
  constexpr __int128 kLimit = static_cast<__int128>(INT64_MAX) + 1;
  __int128 magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Clamping to one past the limit keeps the value out of range for either sign, and the next
    // step then computes only about ten times 2^63, far below what 128 bits hold.
    if (magnitude > kLimit) magnitude = kLimit + 1;
  }
  // "-9223372036854775808" gives the magnitude 2^63, which negates to INT64_MIN and passes; the
  // same digits without the minus are refused.
  __int128 value = negative ? -magnitude : magnitude;
  if (value < INT64_MIN || value > INT64_MAX) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

void CheckParseInt64(std::string_view text) {
  auto value = common::ParseInt64(text);
  Check(value == ReferenceInt64(text), "ParseInt64 agrees with the integer grammar");
  Check(common::ParseInt64OrZero(text) == value.value_or(0), "ParseInt64OrZero falls back to 0");
  if (value) {
    // Compares values and not texts, since "+007" reads as 7 and is printed as "7".
    Check(common::ParseInt64(std::to_string(*value)) == value, "a parsed value reads back");
  }
}

void CheckTrimAndFields(std::string_view text) {
  std::string_view trimmed = common::TrimSpace(text);
  // Compares addresses, so the result must view the input's own buffer even when it is empty.
  Check(
      trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size(),
      "TrimSpace returns a piece of its input");
  Check(common::TrimSpace(trimmed) == trimmed, "TrimSpace is idempotent");

  auto fields = common::Fields(text);
  Check(common::Fields(trimmed) == fields, "trimming never changes the fields");
  Check(fields.empty() == trimmed.empty(), "only blank text has no fields");
  if (!fields.empty()) {
    Check(trimmed.starts_with(fields.front()) && trimmed.ends_with(fields.back()),
          "the trimmed text runs from the first field to the last");
    Check(common::LastField(text) == fields.back(), "LastField is the last of the fields");
  } else {
    Check(common::LastField(text).empty(), "blank text has no last field");
  }
  // Moving past each match makes repeated fields match at successive places: in "a a" the first is
  // found at 0 and the second, searched from 1, at 2.
  std::size_t searched = 0;
  for (const auto& field : fields) {
    Check(!field.empty(), "no field is empty");
    Check(common::Fields(field) == std::vector<std::string>{field}, "a field holds no white space");
    std::size_t at = text.find(field, searched);
    Check(at != std::string_view::npos, "the fields appear in the text in order");
    searched = at + field.size();
  }
}

void CheckUtf8(std::string_view text) {
  std::string valid = common::ToValidUtf8(text);
  Check(common::ToValidUtf8(valid) == valid, "ToValidUtf8 output is valid UTF-8");
  // Each invalid byte becomes one U+FFFD, which is one UTF-16 unit, as Telegram counts it.
  std::size_t units = common::Utf16Length(text);
  Check(units == common::Utf16Length(valid), "repair keeps the UTF-16 length");
  // ASCII reaches this bound with one unit per byte; a four-byte character takes only two units.
  Check(units <= text.size(), "no more UTF-16 units than bytes");
  std::size_t half = text.size() / 2;
  // A cut inside a character can only add units: a two-byte letter counts 1 whole, but its halves
  // are two invalid bytes and count 1 each.
  Check(units <= common::Utf16Length(text.substr(0, half)) + common::Utf16Length(text.substr(half)),
        "cutting the text never loses UTF-16 units");
}

void CheckNormalizeTyped(std::string_view text) {
  std::string normal = common::NormalizeTyped(text);
  Check(normal.find('\r') == std::string::npos, "no CR is left");
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass as
  // ASCII.
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && text.find('\r') == std::string_view::npos) {
    Check(normal == text, "ASCII without a CR stays as it is");
  }
  if (common::ToValidUtf8(text) == text) {
    Check(common::ToValidUtf8(normal) == normal, "valid UTF-8 stays valid");
    Check(common::NormalizeTyped(normal) == normal, "NormalizeTyped is idempotent");
  }
  // The result is dropped; the call only has to return without a crash.
  common::FoldCase(text);
}

void CheckSplit(std::string_view text, std::string_view sep) {
  auto pieces = common::Split(text, sep);
  Check(!pieces.empty(), "Split gives at least one piece");
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) joined += sep;
    joined += pieces[i];
  }
  Check(joined == text, "the pieces joined with the separator give the text back");
  // An empty separator is found at position 0 of any string, so this check would fail for every
  // piece.
  if (!sep.empty()) {
    for (const auto& piece : pieces) {
      Check(piece.find(sep) == std::string::npos, "no piece holds the separator");
    }
  }
  if (sep == "_") {
    // Runs one past the last piece on purpose: "a_b" has two pieces, and n = 2 must give an empty
    // string.
    for (std::size_t n = 0; n <= pieces.size(); ++n) {
      Check(common::FieldAfterPrefix(text, n) == (n < pieces.size() ? pieces[n] : std::string()),
            "FieldAfterPrefix is the n-th piece");
    }
  }
}

}  // namespace

// The first four checks take the raw input, so a failing input is itself the text that broke them;
// the separator and text for Split are cut from the same bytes afterwards.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view whole(reinterpret_cast<const char*>(data), size);
  CheckParseInt64(whole);
  CheckTrimAndFields(whole);
  CheckUtf8(whole);
  CheckNormalizeTyped(whole);

  FuzzedDataProvider provider(data, size);
  std::string sep = provider.ConsumeRandomLengthString(4);
  std::string text = provider.ConsumeRemainingBytesAsString();
  CheckSplit(text, sep);
  // A fuzzed separator is rarely "_", and the FieldAfterPrefix check runs only for that one.
  CheckSplit(text, "_");
  return 0;
}
