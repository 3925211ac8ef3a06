#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the bot and the sheet service exchange, written once for both sides:
// the requests as the bot fills them, and every word a workbook shows. This
// header holds no code of either side; the bot's codec writes the requests
// as JSON (sheet_client/codec.h), the service reads it (sheet/request.h,
// sheet/summary.h).
//
// A word is X(member, "key", "English default", catalogue entry): the member
// of the service's labels that holds it, the key a request's "labels" give it
// by, the service's own words for a request that gives none (an older bot's),
// and the name of the bot's catalogue entry that gives it in each language.
// {page}, {pages}, {mark}, {assessed}, {pupils}, {grade} and {band} are left
// for the service to fill.

// The mark sheet's words.
#define MARKBOT_MARK_SHEET_WORDS(X)                                                              \
  X(sheet, "sheet", "Marks", kSheetTab) /* the worksheet's tab */                                \
  X(title, "title", "Mark sheet", kSheetTitle)                                                   \
  /* The title block. */                                                                         \
  X(template_name, "template", "Template", kSheetTemplate)                                       \
  X(class_name, "class", "Class", kSheetClass)                                                   \
  X(grade, "grade", "Grade", kSheetGrade)                                                        \
  X(quarter, "quarter", "Quarter", kSheetQuarter)                                                \
  X(exam, "exam", "Exam", kSheetExam)                                                            \
  X(date, "date", "Date", kSheetDate)                                                            \
  /* The table's headings. */                                                                    \
  X(number, "number", "№", kSheetNumber)                                                         \
  X(name, "name", "Name", kSheetName)                                                            \
  X(total, "total", "Total", kSheetTotal)                                                        \
  X(max, "max", "Max", kSheetMax)                                                                \
  X(percent, "percent", "%", kSheetPercent)                                                      \
  X(mark, "mark", "Mark", kSheetMark)                                                            \
  X(absent, "absent", "absent", kSheetAbsent) /* each criterion cell of an absent */             \
  X(average, "average", "Class average", kSheetAverage)                                          \
  /* The results analysis below the table. */                                                    \
  X(analysis, "analysis", "Results analysis", kSheetAnalysis)                                    \
  X(pupils, "pupils", "Pupils in the class", kSheetPupils)                                       \
  X(assessed, "assessed", "Pupils assessed", kSheetAssessed)                                     \
  X(count, "count", "Pupils", kSheetCount) /* how many got each mark */                          \
  X(share, "share", "Share", kSheetShare)                                                        \
  X(quality, "quality", "Quality rate", kSheetQuality)                                           \
  X(success, "success", "Success rate", kSheetSuccess)                                           \
  X(average_percent, "average_percent", "Average percentage", kSheetAveragePercent)              \
  /* The levels, below the analysis: shown when the request gives "levels". Low */               \
  /* is the mark 2, medium the marks 3 and 4, high the mark 5. */                                \
  X(levels, "levels", "Levels", kSheetLevels)                                                    \
  X(low, "low", "low", kSheetLow)                                                                \
  X(medium, "medium", "medium", kSheetMedium)                                                    \
  X(high, "high", "high", kSheetHigh)                                                            \
  /* Under the levels, the pupils at each, by name, then those in none. */                       \
  X(absent_pupils, "absent_pupils", "absent", kSheetAbsentPupils)                                \
  X(not_assessed, "not_assessed", "not assessed yet", kSheetNotAssessed)                         \
  /* The analysis by criterion, below the levels: shown when the request gives */                \
  /* "criteria_analysis". The maximum and the percentage keep the table's words. */              \
  X(criteria_analysis, "criteria_analysis", "Analysis by criterion", kSheetCriteriaAnalysis)     \
  X(criterion, "criterion", "Criterion", kSheetCriterion)                                        \
  X(average_points, "average_points", "Average points", kSheetAveragePoints)                     \
  X(below_half, "below_half", "Below half of the maximum", kSheetBelowHalf)                      \
  /* The heading of the column that names the class's difficulties: in the row of */             \
  /* each criterion whose average is below the first mark band ({band} %), or on */              \
  /* which at least a third of those assessed scored below half of the maximum, */               \
  /* the rule or rules it met. */                                                                \
  X(difficulty, "difficulty", "Difficulty", kSheetDifficulty)                                    \
  X(difficulty_average, "difficulty_average", "average below {band} %", kSheetDifficultyAverage) \
  X(difficulty_below_half, "difficulty_below_half", "a third or more below half",                \
    kSheetDifficultyBelowHalf)                                                                   \
  X(page, "page", "Page {page} of {pages}", kSheetPage) /* the footer */                         \
  /* The headings of the teacher's notes under the analysis: the bot gives */                    \
  /* them only with notes. */                                                                    \
  X(difficulties, "difficulties", "Difficulties the pupils had", kSheetDifficulties)             \
  X(causes, "causes", "Causes of the difficulties", kSheetCauses)                                \
  X(correction, "correction", "Planned correction work", kSheetCorrection)

// The school summary's words, for the deputy director.
#define MARKBOT_SUMMARY_WORDS(X)                                                           \
  X(sheet, "sheet", "Summary", kSummaryTab) /* the worksheet's tab */                      \
  X(title, "title", "School summary of summative assessments", kSummaryTitle)              \
  /* The title block; grade also heads the table's column of grades. */                    \
  X(year, "year", "School year", kSummaryYear)                                             \
  X(quarter, "quarter", "Quarter", kSheetQuarter)                                          \
  X(exam, "exam", "Exam", kSheetExam)                                                      \
  X(grade, "grade", "Grade", kSheetGrade)                                                  \
  X(made, "made", "Made on", kSummaryMade)                                                 \
  /* The table's headings. */                                                              \
  X(number, "number", "№", kSheetNumber)                                                   \
  X(teacher, "teacher", "Teacher", kSummaryTeacher)                                        \
  X(template_name, "template", "Template", kSheetTemplate)                                 \
  X(class_name, "class", "Class", kSheetClass)                                             \
  X(date, "date", "Date", kSheetDate)                                                      \
  X(pupils, "pupils", "Pupils", kSummaryPupils)                                            \
  X(assessed, "assessed", "Assessed", kSummaryAssessed)                                    \
  X(absent, "absent", "Absent", kSummaryAbsent)                                            \
  X(mark, "mark", "Mark {mark}", kSummaryMark) /* the heading of each mark's count */      \
  X(quality, "quality", "Quality rate", kSheetQuality)                                     \
  X(success, "success", "Success rate", kSheetSuccess)                                     \
  X(average_percent, "average_percent", "Average percentage", kSheetAveragePercent)        \
  X(low, "low", "Low level", kSummaryLow)                                                  \
  X(medium, "medium", "Medium level", kSummaryMedium)                                      \
  X(high, "high", "High level", kSummaryHigh)                                              \
  X(status, "status", "Status", kSummaryStatus)                                            \
  /* A row's status. */                                                                    \
  X(complete, "complete", "complete", kSummaryComplete)                                    \
  X(unfinished, "unfinished", "unfinished: {assessed} of {pupils} have points",            \
    kSummaryUnfinished)                                                                    \
  /* The rows that add up a grade and the school. */                                       \
  X(subtotal, "subtotal", "Grade {grade} total", kSummarySubtotal)                         \
  /* the grade of an assessment that kept none, and the subtotal of those */               \
  X(grade_unknown, "grade_unknown", "grade unknown", kSummaryGradeCellUnknown)             \
  X(subtotal_unknown, "subtotal_unknown", "Grade unknown: total", kSummarySubtotalUnknown) \
  X(total, "total", "School total", kSummaryTotal)                                         \
  X(page, "page", "Page {page} of {pages}", kSheetPage)

namespace sheet::wire {

struct XLSXStudent {
  std::string Name;
  // One whole number per criterion; std::nullopt: not assessed yet (a blank row).
  std::optional<std::vector<std::int64_t>> Points{};
  // Absent from the assessment: said so on the sheet, never counted as zero.
  bool Absent = false;
};

// The teacher's notes for the results analysis; empty: not written.
struct XLSXNotes {
  std::string Difficulties;
  std::string Causes;
  std::string Correction;
  bool Empty() const { return Difficulties.empty() && Causes.empty() && Correction.empty(); }
};

// A mark sheet. A list that is std::nullopt was never filled and goes on the
// wire as null; an empty list goes as []. The service reads both the same
// way, but the bot keeps the distinction so that what it sends mirrors what
// it read from the store.
struct XLSXRequest {
  std::optional<std::vector<std::string>> Header;    // grade, quarter, exam type
  std::optional<std::vector<std::string>> Criteria;  // "Writing 10": name and maximum
  std::optional<std::vector<XLSXStudent>> Students;  // in ascending student ID order
  // For the sheet's title block; std::nullopt leaves them out.
  std::optional<std::string> Class;
  std::optional<std::string> Template;
  // The assessment's day; std::nullopt: the day the service makes the sheet.
  std::optional<std::chrono::year_month_day> Date;
  // The words the workbook shows, by the keys of MARKBOT_MARK_SHEET_WORDS, in
  // the teacher's language; a key left out keeps the service's default.
  std::map<std::string, std::string> Labels;
  XLSXNotes Notes{};
};

// One assessment of the school's summary: no pupil's name, only each
// assessed pupil's total, the service giving the marks.
struct SummaryRow {
  std::string Teacher;
  std::string Template;
  std::string Grade;  // as the row shows it, and the grade it is grouped under
  std::string Class;
  std::optional<std::chrono::year_month_day> Date;  // the day it began
  std::int64_t Pupils = 0;
  std::int64_t Absent = 0;
  std::int64_t Max = 0;                // the sum of its criteria's maxima; 0: no marks
  std::vector<std::int64_t> Totals{};  // one per pupil with points
};

// The school's summary of one group, or of one grade of it.
struct XLSXSummary {
  // The group as the title block shows it, in the head teacher's language.
  std::string Year;
  std::string Quarter;
  std::string Exam;
  std::optional<std::string> Grade;  // a summary of one grade only
  std::vector<SummaryRow> Rows;      // by teacher, class and day within a grade
  // By the keys of MARKBOT_SUMMARY_WORDS.
  std::map<std::string, std::string> Labels;
};

// Why an exchange with the service gave no workbook; the bot's words for
// each are the teacher's catalogue's, never the transport's.
enum class Failure {
  kNoAnswer,      // the transport failed: nothing, or nothing whole, came back
  kRefused,       // the service answered with a status other than 200
  kNotAWorkbook,  // a 200 that is not a workbook, or one too large to be one
};

}  // namespace sheet::wire

// A class list a teacher sends as a file: the bot posts the file's raw bytes,
// the service reads the names out of it (sheet/names.h) and answers
// {"names": [...]} or, for a file it gives no names from, a 422 whose "kind"
// is one of kRefusalWords.
namespace sheet::names {
inline constexpr char kPath[] = "/v1/names";              // POST
inline constexpr char kFileNameHeader[] = "X-File-Name";  // the file's name, percent-encoded UTF-8
inline constexpr std::size_t kMaxFileBytes = 1 << 20;     // 1 MiB: a larger body is refused
inline constexpr std::size_t kMaxNames = 200;             // more names than this: refused
// Why a file gives no names: the kind's word in the answer's "kind".
//   kFormat   "format"    not .xlsx/.csv/.txt (.xls, .ods, anything else)
//   kEmpty    "empty"     readable, but no column of names (an empty sheet,
//                         formulas only, numbers only)
//   kBroken   "broken"    not readable as its type (broken zip, bad XML, a
//                         password-protected book, text in no encoding taken)
//   kTooLarge "too_large" past a size cap (the body, a part's uncompressed
//                         size, too many cells)
//   kTooMany  "too_many"  more than kMaxNames names
enum class Refusal { kFormat, kEmpty, kBroken, kTooLarge, kTooMany };
inline constexpr const char* kRefusalWords[] = {"format", "empty", "broken", "too_large",
                                                "too_many"};
}  // namespace sheet::names
