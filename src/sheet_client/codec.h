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

// What the service said in an answer that is not a workbook, for the log:
// the text of its {"error":"..."}, or else the start of the body, on one line
// and valid UTF-8. Never throws.
std::string ServiceError(std::string_view body);

}  // namespace sheet_client
