#include "common/text.h"

#include <utf8proc.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <utility>

namespace common {
namespace {

// Decodes one UTF-8 sequence at text[pos]; returns its length, or 0 when the
// bytes there are not a valid sequence.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& out) {
  // pos must lie inside text, as the first byte is read unchecked. On failure out is left unset,
  // so callers test the length before they look at it.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, which would otherwise read past the end of a sequence cut short.
  if (pos + len > text.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char cc = byte(pos + i);
    if ((cc & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 A6 goes from 0x2 to 0x80 to 0x2026.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // min rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values
  // past U+10FFFF are not characters either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

bool IsSpaceRune(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+200B, the zero-width space, lies just outside this range and counts as text.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length of the white-space rune at pos, or 0 when there is none.
std::size_t SpaceAt(std::string_view text, std::size_t pos) {
  char32_t cp;
  std::size_t len = DecodeUtf8(text, pos, cp);
  return len != 0 && IsSpaceRune(cp) ? len : 0;
}

}  // namespace

std::optional<std::int64_t> ParseInt64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The sign is already gone, so a second one, as in "+-5", fails here.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read the magnitude as unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMax = 9223372036854775807ULL;
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // The magnitude of INT64_MIN has no positive int64 counterpart to negate, so that one value is
    // returned as a constant.
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::int64_t ParseInt64OrZero(std::string_view text) { return ParseInt64(text).value_or(0); }

std::vector<std::string> Split(std::string_view text, std::string_view sep) {
  std::vector<std::string> pieces;
  // An empty sep would be found at the same place forever.
  if (sep.empty()) return {std::string(text)};
  std::size_t start = 0;
  for (auto pos = text.find(sep); pos != std::string_view::npos; pos = text.find(sep, start)) {
    pieces.emplace_back(text.substr(start, pos - start));
    start = pos + sep.size();
  }
  // The rest after the last separator is kept even when empty: "a_" split at "_" gives "a" and "",
  // and an empty text gives one empty piece.
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::vector<std::string> Fields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  // npos means that no piece is open. A piece opens at the first byte that is not white space and
  // is stored when white space or the end of the text follows.
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    if (std::size_t len = SpaceAt(text, pos); len != 0) {
      if (start != std::string_view::npos) fields.emplace_back(text.substr(start, pos - start));
      start = std::string_view::npos;
      pos += len;
    } else {
      if (start == std::string_view::npos) start = pos;
      // One byte is enough even inside a longer character, because a continuation byte cannot
      // start a sequence and so is not taken for white space.
      ++pos;
    }
  }
  if (start != std::string_view::npos) fields.emplace_back(text.substr(start));
  return fields;
}

std::string LastField(std::string_view text) {
  auto fields = Fields(text);
  return fields.empty() ? std::string() : fields.back();
}

std::string FieldAfterPrefix(std::string_view text, std::size_t n) {
  // Piece 0 is the prefix, so n indexes the pieces directly: for "a_12_7", field 2 is "7".
  auto pieces = Split(text, "_");
  return n < pieces.size() ? pieces[n] : std::string();
}

std::string OneLine(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // A run is only remembered here and written before the next visible character. Leading
      // blanks are dropped because out is still empty, trailing ones because nothing follows them.
      blank = !out.empty();
    } else {
      if (blank) out.push_back(' ');
      blank = false;
      out.push_back(c);
    }
  }
  return out;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    std::size_t len = SpaceAt(text, 0);
    if (len == 0) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Find the start of the last rune: step back over continuation bytes.
    std::size_t start = text.size() - 1;
    // Steps back three bytes at most, since a sequence has no more than four.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           text.size() - start < 4) {
      --start;
    }
    std::size_t len = SpaceAt(text, start);
    // The white space must reach the very end. With E3 80 80 and a stray 80 after it, the step
    // back lands on E3, but the rune is one byte short of the end, so trimming stops.
    if (len == 0 || start + len != text.size()) break;
    text.remove_suffix(len);
  }
  return text;
}

bool HasControlOrSpace(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= ' ' || c == 0x7f) return true;
  }
  return false;
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp;
    std::size_t len = DecodeUtf8(text, pos, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Only the one byte is replaced: E2 80 followed by "A" gives two U+FFFD and then the "A".
      ++pos;
    } else {
      out.append(text.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

namespace {

// Walks the characters of text as Telegram counts them, an invalid byte being
// one U+FFFD, and stops before the first that would pass max_units. Returns
// the bytes walked and sets units to their UTF-16 length.
std::size_t WalkUtf16(std::string_view text, std::size_t max_units, std::size_t& units) {
  units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    std::size_t len = DecodeUtf8(text, pos, cp);
    // Code points from U+10000 up take a surrogate pair in UTF-16, hence two units. An invalid
    // byte counts one, as its U+FFFD would.
    std::size_t width = len != 0 && cp >= 0x10000 ? 2 : 1;
    if (units + width > max_units) break;
    units += width;
    pos += len != 0 ? len : 1;
  }
  return pos;
}

}  // namespace

std::size_t CodePoints(std::string_view utf8) {
  std::size_t count = 0;
  // Counts the bytes that are not continuation bytes, without decoding. A stray continuation byte
  // therefore adds nothing here, though Utf16Length counts it as one.
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  WalkUtf16(utf8, SIZE_MAX, units);
  return units;
}

std::size_t Utf16Prefix(std::string_view utf8, std::size_t max_units) {
  std::size_t units = 0;
  return WalkUtf16(utf8, max_units, units);
}

std::string Shorten(std::string_view text, std::size_t max_units) {
  // A text that fits comes back byte for byte, invalid bytes included.
  if (Utf16Length(text) <= max_units) return std::string(text);
  if (max_units == 0) return {};
  std::string valid = ToValidUtf8(text);
  // The repair leaves the length in units unchanged and comes first, so the offset is measured on
  // the string being cut. "abcdef" with max_units 4 keeps three units and becomes "abc…".
  valid.resize(Utf16Prefix(valid, max_units - 1));  // room for the ellipsis
  return valid + "…";
}

std::string ToLowerLetters(std::string_view text) {
  // The Cyrillic capitals with their small letters; all of them are two bytes
  // long in UTF-8, so the text keeps its length.
  constexpr std::pair<char16_t, char16_t> kKazakh[] = {
      {u'Ё', u'ё'}, {u'І', u'і'}, {u'Ә', u'ә'}, {u'Ғ', u'ғ'}, {u'Қ', u'қ'},
      {u'Ң', u'ң'}, {u'Ө', u'ө'}, {u'Ұ', u'ұ'}, {u'Ү', u'ү'}, {u'Һ', u'һ'}};
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
      continue;
    }
    // Only two-byte sequences go further. The bytes of longer ones fail this test one by one and
    // stay as they are.
    if (c < 0xC0 || c > 0xDF || i + 1 >= out.size()) continue;
    auto next = static_cast<unsigned char>(out[i + 1]);
    if ((next & 0xC0) != 0x80) continue;
    auto code = static_cast<char16_t>(((c & 0x1F) << 6) | (next & 0x3F));
    char16_t lower = code;
    // The main alphabet lies 0x20 below its small letters, which can change the lead byte too: Р,
    // D0 A0, is U+0420 and becomes U+0440, D1 80. The table covers letters outside that range.
    if (code >= u'А' && code <= u'Я') lower = static_cast<char16_t>(code + 0x20);
    for (auto [upper, small] : kKazakh) {
      if (code == upper) lower = small;
    }
    out[i] = static_cast<char>(0xC0 | (lower >> 6));
    out[i + 1] = static_cast<char>(0x80 | (lower & 0x3F));
    // Skips the second byte of the pair just handled; the loop's own step passes the first.
    ++i;
  }
  return out;
}

namespace {

struct FreeDeleter {
  void operator()(utf8proc_uint8_t* text) const { std::free(text); }
};

utf8proc_category_t Category(char32_t cp) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

// The digit a decimal digit of any script stands for. Unicode lays out each
// script's digits as a run of ten from its zero, and some runs follow one
// another (the mathematical bold, double-struck... digits), so the value is
// the distance from the start of the run, modulo ten; the longest run is 50.
char AsciiDigit(char32_t cp) {
  char32_t before = 0;
  while (before < cp && Category(cp - before - 1) == UTF8PROC_CATEGORY_ND) ++before;
  return static_cast<char>('0' + before % 10);
}

// The combining marks (code points of a nonzero combining class) at either
// end of a code point's canonical decomposition, and whether it is all marks.
struct Marks {
  std::size_t leading = 0;
  std::size_t trailing = 0;
  bool all = false;
};

Marks MarksOf(char32_t cp) {
  // No canonical decomposition is longer than four code points.
  utf8proc_int32_t parts[8];
  int boundclass = 0;
  utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), parts,
                                               std::size(parts), UTF8PROC_DECOMPOSE, &boundclass);
  if (n <= 0 || n > static_cast<utf8proc_ssize_t>(std::size(parts))) {
    parts[0] = static_cast<utf8proc_int32_t>(cp);
    n = 1;
  }
  auto count = static_cast<std::size_t>(n);
  auto mark = [&](std::size_t i) { return utf8proc_get_property(parts[i])->combining_class != 0; };
  Marks marks;
  while (marks.leading < count && mark(marks.leading)) ++marks.leading;
  while (marks.trailing < count && mark(count - 1 - marks.trailing)) ++marks.trailing;
  marks.all = marks.leading == count;
  return marks;
}

void AppendUtf8(std::string& out, char32_t cp) {
  utf8proc_uint8_t bytes[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

// NFC (and the case folding, when asked) of valid UTF-8, appended to out.
void AppendComposed(std::string_view valid, bool fold_case, std::string& out) {
  if (valid.empty()) return;
  auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE |
                                                (fold_case ? UTF8PROC_CASEFOLD : 0));
  utf8proc_uint8_t* mapped = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                                    static_cast<utf8proc_ssize_t>(valid.size()), &mapped, options);
  std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(mapped);
  // Valid UTF-8 only fails to map when memory runs out: it stays as it is.
  if (n < 0) {
    out.append(valid);
    return;
  }
  out.append(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
}

// Each stretch of valid UTF-8 is prepared code point by code point and then
// composed whole; a byte that is not UTF-8 ends the stretch and is copied.
std::string Normalize(std::string_view text, bool fold_case) {
  // Unicode's stream-safe limit, and the combining grapheme joiner it puts
  // after so many marks.
  constexpr std::size_t kMaxMarks = 30;
  constexpr char32_t kJoiner = 0x34F;
  std::string out;
  out.reserve(text.size());
  std::string stretch;
  std::size_t marks = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp;
    std::size_t len = DecodeUtf8(text, pos, cp);
    if (len == 0) {
      AppendComposed(stretch, fold_case, out);
      stretch.clear();
      marks = 0;
      out.push_back(text[pos++]);
      continue;
    }
    pos += len;
    if (cp == '\r') {
      cp = '\n';
      if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    utf8proc_category_t category = Category(cp);
    if (category == UTF8PROC_CATEGORY_CF) continue;
    if (category == UTF8PROC_CATEGORY_ND) cp = static_cast<char32_t>(AsciiDigit(cp));
    Marks own = MarksOf(cp);
    if (marks + own.leading > kMaxMarks) {
      AppendUtf8(stretch, kJoiner);
      marks = 0;
    }
    marks = own.all ? marks + own.leading : own.trailing;
    AppendUtf8(stretch, cp);
  }
  AppendComposed(stretch, fold_case, out);
  return out;
}

}  // namespace

std::string NormalizeTyped(std::string_view text) { return Normalize(text, false); }

std::string FoldCase(std::string_view text) { return Normalize(text, true); }

bool StartsWithLetter(std::string_view text) {
  char32_t cp;
  if (text.empty() || DecodeUtf8(text, 0, cp) == 0) return false;
  switch (Category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

}  // namespace common
