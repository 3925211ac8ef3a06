/*
 * Encodes lists and texts as JSON and decodes stored arrays back into typed vectors. The decoders
 * share one path: ParseArray checks the document, then DecodeArray passes each item to a read
 * function that accepts or refuses it. Failures come back as kJson errors, and one refused item
 * fails the whole list.
 */
#include "common/json.h"

#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/text.h"

namespace common::json {

// JSON text has to be UTF-8, so the input is repaired first; bytes that were not valid do not
// survive a round trip.
std::string EncodeString(std::string_view text) { return Dump(nlohmann::json(ToValidUtf8(text))); }

std::string EncodeStringArray(const std::vector<std::string>& items) {
  auto array = nlohmann::json::array();
  for (const auto& item : items) array.push_back(ToValidUtf8(item));
  return Dump(array);
}

std::string EncodeIntArray(const std::vector<std::int64_t>& items) {
  return Dump(nlohmann::json(items));
}

namespace {

// Lets a JSON null through as well as an array, so the caller must handle null before it walks the
// items. Empty text is an error, not an empty list.
Result<nlohmann::json> ParseArray(std::string_view text) {
  if (text.empty()) return Fail(ErrorKind::kJson, "unexpected end of JSON input");
  auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a parse failure shows up as a discarded value. The error quotes the first
  // 64 bytes at most, and repairs them after the cut, which may split a character.
  if (doc.is_discarded())
    return Fail(ErrorKind::kJson, "invalid JSON: " + ToValidUtf8(text.substr(0, 64)));
  if (!doc.is_array() && !doc.is_null()) {
    return Fail(ErrorKind::kJson,
                std::string("cannot decode JSON ") + doc.type_name() + " into a list");
  }
  return doc;
}

// An integer within the signed 64-bit range, also when written as 8.0.
std::optional<std::int64_t> WholeNumber(const nlohmann::json& item) {
  // Tested first because is_number_integer also holds for unsigned values, and reading one above
  // INT64_MAX as signed would change its value.
  if (item.is_number_unsigned()) {
    auto value = item.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (item.is_number_integer()) return item.get<std::int64_t>();
  if (!item.is_number_float()) return std::nullopt;
  double value = item.get<double>();
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The range is checked before the cast, which would be undefined outside it. The lower end is
  // included and 2^63 is not, as INT64_MAX is one less; the negated form also refuses NaN. So 8.0
  // gives 8 and 8.5 gives nothing.
  if (!(value >= -kLimit && value < kLimit) || std::trunc(value) != value) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// A stored array, item by item: read gives an item's value, or nothing for an
// item it refuses, which the error then names (by its type, or with quoted
// by its JSON) as what it is not.
template <class T, class Read>
Result<std::vector<T>> DecodeArray(std::string_view text, Read read, bool quoted,
                                   std::string_view into) {
  auto doc = ParseArray(text);
  if (!doc) return Fail(doc.error());
  std::vector<T> items;
  // A stored null reads as an empty list.
  if (doc->is_null()) return items;
  for (const auto& item : *doc) {
    std::optional<T> value = read(item);
    if (!value) {
      // For [1, 8.5] read as whole numbers the error names 8.5; for [1] read as texts it names the
      // type, "number".
      std::string what = quoted ? Dump(item) : std::string(item.type_name());
      return Fail(ErrorKind::kJson, "cannot decode JSON " + what + " into " + std::string(into));
    }
    items.push_back(std::move(*value));
  }
  return items;
}

}  // namespace

Result<std::vector<std::string>> DecodeStringArray(std::string_view text) {
  auto read = [](const nlohmann::json& item) {
    return item.is_string() ? std::optional(item.get<std::string>()) : std::nullopt;
  };
  return DecodeArray<std::string>(text, read, /*quoted=*/false, "a text");
}

Result<std::vector<double>> DecodeNumberArray(std::string_view text) {
  // Integers are accepted too and become doubles, so 7 reads as 7.0; beyond 2^53 they may be
  // rounded.
  auto read = [](const nlohmann::json& item) {
    return item.is_number() ? std::optional(item.get<double>()) : std::nullopt;
  };
  return DecodeArray<double>(text, read, /*quoted=*/false, "a number");
}

Result<std::vector<std::int64_t>> DecodeIntArray(std::string_view text) {
  // Quoted, because a refused 8.5 is of type "number" as well, and the type alone would not
  // explain the refusal.
  return DecodeArray<std::int64_t>(text, WholeNumber, /*quoted=*/true, "a whole 64-bit number");
}

}  // namespace common::json
