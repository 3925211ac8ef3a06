#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/labels.h"

// What a mark-sheet request must look like before anything is rendered. The
// body is the bot's XLSXRequest JSON; everything the workbook shows comes out
// of here already checked, so rendering never has to second-guess its input.
//
// The request, one JSON object (only the first three members are needed; an
// older bot sends just those, with points for every pupil):
//   {"header":["7","2","CHSB"],               grade, quarter, exam type, then anything further
//    "criteria":["Writing 10","Speaking 10"], each a name and its maximum
//    "students":[                             in the order they are listed
//      {"name":"Ann","points":[8,9]},         assessed: whole numbers in criterion order
//      {"name":"Ben","absent":true},          absent: said so, never sent as zero
//      {"name":"Cid"}],                       points null or missing: not assessed yet
//    "class":"7A",                            the class's name, for the title block
//    "template":"Final test",                 the template's name, likewise
//    "date":"2026-12-14",                     the assessment's date; default today
//    "labels":{"title":"Mark sheet", ...},    words to show instead of the English
//                                             defaults; the keys are those of
//                                             kLabelKeys in sheet/labels.h
//    "notes":{"difficulties":"...",           the teacher's notes for the analysis,
//             "causes":"...",                 each at most kMaxNoteChars characters;
//             "correction":"..."}}            a missing or null one is empty
// A null member counts as a missing one; unknown members and label keys are
// ignored. A point is a whole number within the signed 64-bit range (8.0 reads
// as 8); a fraction, a number beyond that range or a text is refused.
namespace sheet {

inline constexpr std::size_t kMaxBodyBytes = 1 << 20;
// Checked before the body's tree is built (fields::BodyShape): a sheet of the
// most students and criteria holds about 105,000 values, four levels deep.
inline constexpr std::size_t kMaxBodyValues = 200000;
inline constexpr std::size_t kMaxBodyDepth = 32;
inline constexpr std::size_t kMaxStudents = 1000;
inline constexpr std::size_t kMaxCriteria = 100;
// Excel refuses longer cell texts.
inline constexpr std::size_t kMaxTextBytes = 32767;
// A note for the analysis, in characters (code points): the bot's limit.
inline constexpr std::size_t kMaxNoteChars = 1000;

// One criterion line as the teacher typed it. "Writing 10" has the name
// "Writing" and the maximum 10; a line that does not end in a whole number of
// at least zero has no maximum and is shown as it is.
struct Criterion {
  std::string line;
  std::string name;
  std::optional<std::int64_t> max;
};

Criterion ParseCriterion(std::string_view line);

// The column heading of a criterion: "Writing (10)", or the line unchanged.
std::string CriterionHeading(const Criterion& criterion);

enum class Attendance {
  kAssessed,
  kAbsent,       // shown as absent; no total, percentage or mark
  kNotAssessed,  // no points yet: left blank
};

struct StudentRow {
  std::string name;
  std::vector<std::int64_t> points{};  // in criterion order; may be shorter than the criteria
  Attendance attendance = Attendance::kAssessed;
};

// The teacher's notes printed under the results analysis; empty: not written.
struct AnalysisNotes {
  std::string difficulties;
  std::string causes;
  std::string correction;
};

struct MarkSheet {
  std::vector<std::string> header;  // grade, quarter, exam type, then anything further
  std::vector<Criterion> criteria;
  std::vector<StudentRow> students;
  std::string class_name{};                           // empty: not named in the title block
  std::string template_name{};                        // likewise
  std::optional<std::chrono::year_month_day> date{};  // empty: the day it is made
  Labels labels{};
  AnalysisNotes notes{};
};

// Why a body was refused: the HTTP status to answer with and a message that
// names the offending member and its position, never what it held (every
// refusal is logged), e.g. "students[2].points[0] is a string, not a number".
struct RequestError {
  int status = 400;
  std::string message;
};

// Never throws. A missing or null list counts as an empty one.
std::expected<MarkSheet, RequestError> ParseMarkSheet(std::string_view body);

}  // namespace sheet
