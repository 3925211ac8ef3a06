/*
 * Reads points a teacher types and checks them against limits. ReadScoreAnswer tries the absent
 * word first, then one line of several numbers, then one number a line, and settles only form and
 * count. Ranges are left to PointOutOfRange, whose Phrase names the first point that does not fit,
 * so a well-formed answer still needs that call. MaximumOutOfRange does the same for the maximum
 * in criterion lines.
 */
#include "handlers/points.h"

#include <algorithm>

#include "common/text.h"
#include "handlers/limits.h"

namespace handlers {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The pieces of one line of points: split at runs of blanks and tabs, each
// piece before a blank losing one comma at its end; blanks at the ends go.
std::vector<std::string_view> OneLinePieces(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    // Only blanks were left, so there is no further piece; without this, blanks at the end would
    // add an empty one.
    if (start == i) break;
    std::string_view piece = line.substr(start, i - start);
    // A comma on the very end of the line stays: "8, 10," gives "8" and "10,".
    if (i < line.size() && piece.ends_with(',')) piece.remove_suffix(1);
    pieces.push_back(piece);
  }
  return pieces;
}

}  // namespace

bool IsAbsentWord(std::string_view text) {
  std::string word = common::ToLowerLetters(common::TrimSpace(text));
  if (word == "-") return true;
  if (word.empty()) return false;
  for (Language language : kLanguages) {
    auto words = common::Fields(Words(language, Text::kAbsentWords));
    if (std::find(words.begin(), words.end(), word) != words.end()) return true;
  }
  return false;
}

// Empty when every pupil is settled, and also for an empty class.
std::optional<std::int64_t> FirstAwaited(const std::vector<models::Pupil>& pupils) {
  for (const auto& pupil : pupils) {
    if (!pupil.Points && !pupil.Absent) return pupil.Position;
  }
  return std::nullopt;
}

ScoreAnswer ReadScoreAnswer(std::string_view text, std::size_t criteria) {
  // Tested before the count, so one "-" answers for any number of criteria.
  if (IsAbsentWord(text)) return {ScoreAnswer::Kind::kAbsent, {}};
  std::vector<std::string_view> pieces;
  if (text.find('\n') == std::string_view::npos) pieces = OneLinePieces(text);
  // One number alone is read as the one-a-line form, whole and strictly.
  if (pieces.size() < 2) {
    // A single piece has already lost its outer blanks, so it is dropped and the untouched text is
    // split instead.
    pieces.clear();
    for (std::size_t start = 0;;) {
      std::size_t end = text.find('\n', start);
      // On the last line end is npos; substr cuts the oversized length down to what is left.
      pieces.push_back(text.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  ScoreAnswer answer;
  for (std::string_view piece : pieces) {
    auto value = common::ParseInt64(piece);
    // A default ScoreAnswer is kRefused with no points, so numbers read so far are not passed on.
    if (!value) return {};
    answer.points.push_back(*value);
  }
  if (answer.points.size() != criteria) return {};
  answer.kind = ScoreAnswer::Kind::kPoints;
  return answer;
}

std::optional<Phrase> PointOutOfRange(const std::vector<models::Criterion>& criteria,
                                      const std::vector<std::int64_t>& points) {
  for (std::size_t i = 0; i < points.size() && i < criteria.size(); ++i) {
    const models::Criterion& criterion = criteria[i];
    if (points[i] < 0) {
      return Phrase{Text::kPointBelowZero, {{"criterion", criterion.name}, {"points", points[i]}}};
    }
    // With a maximum of 10, 10 passes and 11 is refused.
    if (criterion.max && *criterion.max > 0 && points[i] > *criterion.max) {
      return Phrase{
          Text::kPointAboveMaximum,
          {{"criterion", criterion.name}, {"points", points[i]}, {"maximum", *criterion.max}}};
    }
  }
  return std::nullopt;
}

std::optional<Phrase> MaximumOutOfRange(const std::vector<std::string>& lines,
                                        std::int64_t first_line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto maximum = models::ReadCriterion(lines[i]).max;
    // A line where no maximum was read is refused like one out of range.
    if (maximum && *maximum >= kLowestMaximum && *maximum <= kHighestMaximum) continue;
    return Phrase{Text::kMaximumOutOfRange,
                  {{"number", first_line + static_cast<std::int64_t>(i)},
                   {"line", Quoted(common::TrimSpace(lines[i]))},
                   {"lowest", kLowestMaximum},
                   {"highest", kHighestMaximum}}};
  }
  return std::nullopt;
}

}  // namespace handlers
