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
#include "sheet/request.h"

// The school's summary for the deputy director: every assessment of one
// school year, quarter and kind of exam, from all teachers, in one workbook.
// No pupil is named in it: each assessment carries its counts and the total
// of each pupil who has points, and the service gives the marks from its own
// bands.
//
// The request, one JSON object (every member may be left out):
//   {"year":"2026/2027", "quarter":"2", "exam":"СОР",  the group, as the title block shows it
//    "grade":"7",                       only when the summary is of one grade
//    "date":"2027-01-03",               the day it is made; default today
//    "assessments":[                    in the bot's order within a grade
//      {"teacher":"Aigul Sarsenova", "template":"СОР 1 Алгебра",
//       "grade":"7",                    rows of one grade text are one group
//       "class":"7A", "date":"2026-10-20",
//       "pupils":25, "absent":2,        counts: whole numbers, none below zero
//       "max":25,                       the maximum total; 0 or missing: no marks
//       "totals":[18,20,7]}],           one per pupil with points, at most pupils - absent
//    "labels":{"title":"...", ...}}     the keys of kSummaryLabelKeys in sheet/labels.h
// A null member counts as a missing one (a missing count is 0, a missing list
// empty); unknown members and label keys are ignored. Texts are at most
// kMaxTextBytes, labels kMaxLabelBytes.
namespace sheet {

// The bot keeps equal limits and checks them before it asks.
inline constexpr std::size_t kMaxSummaryAssessments = 10000;
inline constexpr std::size_t kMaxSummaryTotals = 500000;  // all assessments together
inline constexpr std::size_t kMaxSummaryBodyBytes = 32 << 20;
// Far beyond any summary within the limits above (about a dozen values per
// assessment and one per total), so that a body of millions of tiny values
// is refused before its tree is built.
inline constexpr std::size_t kMaxSummaryValues = 1000000;
inline constexpr std::size_t kMaxSummaryDepth = 32;

struct AssessmentResult {
  std::string teacher{};
  std::string template_name{};
  std::string grade{};  // "" when the assessment kept none
  std::string class_name{};
  std::optional<std::chrono::year_month_day> date{};
  std::int64_t pupils = 0;
  std::int64_t absent = 0;
  std::int64_t max = 0;  // at most 0: no marks
  std::vector<std::int64_t> totals{};
};

struct SchoolSummary {
  // Empty: not shown in the title block.
  std::string year{};
  std::string quarter{};
  std::string exam{};
  std::string grade{};
  std::optional<std::chrono::year_month_day> date{};  // empty: the day it is made
  std::vector<AssessmentResult> assessments{};
  SummaryLabels labels{};
};

// Never throws. Refusals are 400, or 413 beyond the limits above.
std::expected<SchoolSummary, RequestError> ParseSummary(std::string_view body);

}  // namespace sheet
