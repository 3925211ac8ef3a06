#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/texts.h"
#include "models/records.h"

// What a teacher types as points, and the limits points and criteria keep.
namespace handlers {

// A criterion's maximum, when a template is made.
inline constexpr std::int64_t kLowestMaximum = 1;
inline constexpr std::int64_t kHighestMaximum = 1000;

// One answer of points, one whole number per criterion, in either form:
// - one a line, each line exactly a number (a single number is always this form);
// - two or more numbers on one line, between blanks or tabs, where a comma
//   before a blank also separates ("8 10 4", "8, 10, 4", a row copied from a
//   spreadsheet), with blanks at either end ignored.
// Or the word for absent ("-", or a word of kAbsentWords in any of the bot's
// languages, in any case). Anything else is refused, as is a wrong count.
struct ScoreAnswer {
  enum class Kind { kRefused, kPoints, kAbsent };
  Kind kind = Kind::kRefused;
  std::vector<std::int64_t> points;
};
ScoreAnswer ReadScoreAnswer(std::string_view text, std::size_t criteria);

// "-" or a word for absent of any of the bot's languages, in any case: a
// teacher may type in the language of the school, whatever the bot's.
bool IsAbsentWord(std::string_view text);

// The first pupil, in class order, with neither points nor an absence.
std::optional<std::int64_t> FirstAwaited(const std::vector<models::Pupil>& pupils);

// The first point outside 0 up to its criterion's maximum, as the refusal
// names it; nothing when every point fits. A criterion without a positive
// maximum (kept from before the maximum was checked) takes any point from 0.
std::optional<Phrase> PointOutOfRange(const std::vector<models::Criterion>& criteria,
                                      const std::vector<std::int64_t>& points);

// The first criterion line, of lines already in the criteria's form, whose
// maximum is outside kLowestMaximum to kHighestMaximum; nothing when all are
// within. The refusal counts lines from first_line, the line of the message
// the criteria begin on.
std::optional<Phrase> MaximumOutOfRange(const std::vector<std::string>& lines,
                                        std::int64_t first_line = 1);

}  // namespace handlers
