/*
 * Splits a typed line into a pupil's name and points, and finds the pupils such a name fits.
 * ReadNamedLine keeps the words as typed; MatchPupils folds both them and the stored names with
 * FoldName, so spellings that differ only by keyboard compare equal. The result may hold no
 * position, one or several, and choosing among several is left to the caller.
 */
#include "handlers/pupil_names.h"

#include <algorithm>

#include "common/text.h"
#include "handlers/points.h"

namespace handlers {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The code point at the start of text (0 when there is none or it is not UTF-8).
char32_t FirstCodePoint(std::string_view text) {
  if (text.empty()) return 0;
  auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return c;
  // Only one- and two-byte sequences are decoded, up to U+07FF, which covers the letters tested
  // and folded below. The bytes D0 90 give 0x10 << 6 | 0x10, U+0410.
  if (c >= 0xC0 && c < 0xE0 && text.size() >= 2) {
    return static_cast<char32_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[1]) & 0x3F));
  }
  return 0;
}

// Latin, Greek and Cyrillic letters: the scripts of the pupils' names.
bool StartsWithLetter(std::string_view text) {
  char32_t c = FirstCodePoint(text);
  // D7 and F7 are the multiplication and division signs, which sit among the Latin letters.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x52F);
}

bool IsNumberWord(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), IsDigit);
}

// The line without a list number in front of a name.
std::string_view WithoutListNumber(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsDigit(line[i])) ++i;
  if (i == 0) return line;
  bool marked = i < line.size() && (line[i] == '.' || line[i] == ')');
  if (marked) ++i;
  std::size_t digits_end = i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  // Digits need a mark or a blank after them to be a list number: "1) ахм" and "1.ахм" lose
  // theirs, "1ахм" is returned whole.
  if (!marked && i == digits_end) return line;
  return line.substr(i);
}

// Whether each typed word can begin a different word of the name.
bool Assign(const std::vector<std::string>& typed, std::size_t next,
            const std::vector<std::string>& name, std::vector<bool>& taken) {
  if (next == typed.size()) return true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Taking the first fit is not enough, hence the undo below. For "а ах" against "ахметова
    // асель", "а" first takes "ахметова" and leaves "ах" nothing; after the undo "а" takes "асель"
    // and both fit.
    if (taken[i] || !name[i].starts_with(typed[next])) continue;
    taken[i] = true;
    if (Assign(typed, next + 1, name, taken)) return true;
    taken[i] = false;
  }
  return false;
}

}  // namespace

std::string FoldName(std::string_view text) {
  // Each pair: a small letter and the letter it is matched as.
  static constexpr std::pair<char16_t, char16_t> kFolds[] = {
      {u'ё', u'е'}, {u'ә', u'а'}, {u'ғ', u'г'}, {u'қ', u'к'}, {u'ң', u'н'}, {u'ө', u'о'},
      {u'ұ', u'у'}, {u'ү', u'у'}, {u'һ', u'х'}, {u'і', u'и'}, {u'i', u'и'}};
  std::string lower = common::ToLowerLetters(text);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    auto c = static_cast<unsigned char>(lower[i]);
    std::size_t length = c < 0x80 ? 1 : (c >= 0xC0 && c < 0xE0 ? 2 : 1);
    // A two-byte letter cut off at the end is copied as a single byte, so the read never passes
    // the end.
    if (i + length > lower.size()) length = 1;
    char32_t code = FirstCodePoint(std::string_view(lower).substr(i, length));
    auto fold = std::find_if(std::begin(kFolds), std::end(kFolds),
                             [&](auto pair) { return pair.first == code; });
    if (fold == std::end(kFolds)) {
      out.append(lower, i, length);
    } else {
      // Every replacement is a Cyrillic letter, which takes two bytes in UTF-8: и, U+0438, becomes
      // D0 B8. A one-byte Latin i therefore grows the text.
      out.push_back(static_cast<char>(0xC0 | (fold->second >> 6)));
      out.push_back(static_cast<char>(0x80 | (fold->second & 0x3F)));
    }
    i += length;
  }
  return out;
}

std::optional<NamedLine> ReadNamedLine(std::string_view line) {
  line = WithoutListNumber(common::TrimSpace(line));
  if (!StartsWithLetter(line)) return std::nullopt;
  NamedLine named;
  auto words = common::Fields(line);
  std::size_t points_at = words.size();
  for (std::size_t i = 0; i < words.size(); ++i) {
    char first = words[i][0];
    // The line starts with a letter, so the first word never stops the loop and the name keeps at
    // least one word. In "Ахметова 3 4" it stops at "3", leaving "3 4" as the points.
    if (IsDigit(first) || first == '+' || first == '-') {
      points_at = i;
      break;
    }
  }
  named.name.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(points_at));
  for (std::size_t i = points_at; i < words.size(); ++i) {
    named.points += (i == points_at ? "" : " ") + words[i];
  }
  // A "-" after the name has already gone into points as a sign, so absent stays false for it;
  // only a written word is caught here. A line of one word remains a name even if that word means
  // absent.
  if (named.points.empty() && named.name.size() > 1 && IsAbsentWord(named.name.back())) {
    named.name.pop_back();
    named.absent = true;
  }
  return named;
}

std::vector<std::int64_t> MatchPupils(const std::vector<std::string>& words,
                                      const std::vector<models::Pupil>& pupils) {
  std::vector<std::string> typed;
  for (const auto& word : words) typed.push_back(FoldName(word));
  std::vector<std::int64_t> exact;
  std::vector<std::int64_t> matched;
  for (const auto& pupil : pupils) {
    std::vector<std::string> full = common::Fields(FoldName(pupil.Name));
    // Compared before the numbers are taken out, and before the loop below moves words out of
    // full. Typing "Асель" matches both "Асель" and "Асель 2" by beginnings, but is exact for the
    // first alone, which then wins.
    if (!typed.empty() && typed == full) exact.push_back(pupil.Position);
    std::vector<std::string> name;
    for (auto& word : full) {
      if (!IsNumberWord(word)) name.push_back(std::move(word));
    }
    if (typed.empty() || typed.size() > name.size()) continue;
    std::vector<bool> taken(name.size(), false);
    if (Assign(typed, 0, name, taken)) matched.push_back(pupil.Position);
  }
  return exact.empty() ? matched : exact;
}

}  // namespace handlers
