#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// The records the bot exchanges with the spreadsheet service, and their JSON.
// A list that is std::nullopt was never filled and goes on the wire as null;
// an empty list goes as []. The service reads both the same way, but the bot
// keeps the distinction so that what it sends mirrors what it read from the
// store.
namespace sheet_client {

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

struct XLSXRequest {
  std::optional<std::vector<std::string>> Header;    // grade, quarter, exam type
  std::optional<std::vector<std::string>> Criteria;  // "Writing 10": name and maximum
  std::optional<std::vector<XLSXStudent>> Students;  // in ascending student ID order
  // For the sheet's title block; std::nullopt leaves them out.
  std::optional<std::string> Class;
  std::optional<std::string> Template;
  // The assessment's day; std::nullopt: the day the service makes the sheet.
  std::optional<std::chrono::year_month_day> Date;
  // The words the workbook shows, by the service's label keys ("title",
  // "absent", ...), in the teacher's language; a key left out stays English.
  std::map<std::string, std::string> Labels;
  XLSXNotes Notes{};
};

// Compact JSON with the members in this order:
//   {"header":[...],"criteria":[...],
//    "students":[{"name":..,"points":[8,9]},{"name":..,"absent":true},{"name":..,"points":null}],
//    "class":..,"template":..,"date":"2026-12-14","labels":{..},
//    "notes":{"difficulties":..,"causes":..,"correction":..}}
// The last five only when set (the notes when any of them is written), so a
// request without them reads as an older bot's. Points stay whole numbers on the wire; each byte of
// a text that is not UTF-8 becomes U+FFFD.
std::string EncodeXLSXRequest(const XLSXRequest& request);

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
  std::map<std::string, std::string> Labels;
};

// Compact JSON with the members in this order:
//   {"year":..,"quarter":..,"exam":..,"grade":.. (only for one grade),
//    "assessments":[{"teacher":..,"template":..,"grade":..,"class":..,
//                    "date":"2026-10-20","pupils":25,"absent":2,"max":25,
//                    "totals":[18,20]}],
//    "labels":{..}}
std::string EncodeSummaryRequest(const XLSXSummary& summary);

// Why an exchange with the service gave no workbook; the bot's words for
// each are the teacher's catalogue's, never the transport's.
enum class Failure {
  kNoAnswer,      // the transport failed: nothing, or nothing whole, came back
  kRefused,       // the service answered with a status other than 200
  kNotAWorkbook,  // a 200 that is not a workbook, or one beyond kMaxWorkbookBytes
};

// What the service said in an answer that is not a workbook, for the log:
// the text of its {"error":"..."}, or else the start of the body, on one line
// and valid UTF-8. Never throws.
std::string ServiceError(std::string_view body);

}  // namespace sheet_client
