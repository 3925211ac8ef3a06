/*
 * Turns the text of a summary request into a SchoolSummary, or into a single refusal with an HTTP
 * status and a message. ParseSummary builds the JSON tree within limits on bytes, depth and
 * values, then FromJson checks the list sizes of the whole document before Assessment reads the
 * entries in the order sent. The first refusal ends the work, so a caller gets a complete summary
 * or none. No state is kept between calls.
 */
#include "sheet/summary.h"

#include <fmt/format.h>

#include "sheet/json_fields.h"

namespace sheet {

namespace {

using fields::Json;
using fields::Kind;
using fields::Refuse;

// Sizes first, so that an oversized summary is refused before any work on it.
std::expected<void, RequestError> CheckSizes(const Json& doc) {
  // Only sizes are judged here: a missing list or one of the wrong type passes, and is left to the
  // reads in FromJson.
  auto list = doc.find("assessments");
  if (list == doc.end() || !list->is_array()) return {};
  if (list->size() > kMaxSummaryAssessments) {
    return Refuse(413, fmt::format("too many assessments: {}, at most {}", list->size(),
                                   kMaxSummaryAssessments));
  }
  // The limit is on the sum, so many modest lists can break it: 10000 assessments of 51 totals
  // make 510000, over 500000. An entry that is not an object adds nothing here; Assessment refuses
  // it later by its index.
  std::size_t totals = 0;
  for (const Json& assessment : *list) {
    if (!assessment.is_object()) continue;
    auto it = assessment.find("totals");
    if (it != assessment.end() && it->is_array()) totals += it->size();
  }
  if (totals > kMaxSummaryTotals) {
    return Refuse(413, fmt::format("too many totals: {} in all assessments, at most {}", totals,
                                   kMaxSummaryTotals));
  }
  return {};
}

// A count or the maximum: a whole number, 0 when missing or null.
std::expected<std::int64_t, RequestError> Number(const Json& object, const char* key,
                                                 const std::string& where, bool is_count) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return 0;
  ASSIGN_OR_REFUSE(std::int64_t number, fields::WholeNumber(*it, where + key));
  // A maximum below zero is let through, since at most 0 means no marks.
  if (is_count && number < 0) return Refuse(400, fmt::format("{}{} is below zero", where, key));
  return number;
}

std::expected<AssessmentResult, RequestError> Assessment(const Json& value, std::size_t index) {
  const std::string where = fmt::format("assessments[{}].", index);
  if (!value.is_object()) {
    return Refuse(400, fmt::format("assessments[{}] is {}, not an object", index, Kind(value)));
  }
  AssessmentResult assessment;
  // Pairs each JSON key with the field it fills. The first entry spells out std::pair so that the
  // list's type can be deduced for the bare braces after it.
  for (auto [key, member] : {std::pair{"teacher", &AssessmentResult::teacher},
                             {"template", &AssessmentResult::template_name},
                             {"grade", &AssessmentResult::grade},
                             {"class", &AssessmentResult::class_name}}) {
    ASSIGN_OR_REFUSE(assessment.*member, fields::OptionalText(value, key, where));
  }
  ASSIGN_OR_REFUSE(assessment.date, fields::OptionalDay(value, "date", where));
  ASSIGN_OR_REFUSE(assessment.pupils, Number(value, "pupils", where, /*is_count=*/true));
  ASSIGN_OR_REFUSE(assessment.absent, Number(value, "absent", where, /*is_count=*/true));
  ASSIGN_OR_REFUSE(assessment.max, Number(value, "max", where, /*is_count=*/false));
  ASSIGN_OR_REFUSE(const Json* totals, fields::ListMember(value, "totals", where));
  if (totals != nullptr) {
    assessment.totals.reserve(totals->size());
    for (std::size_t i = 0; i < totals->size(); ++i) {
      ASSIGN_OR_REFUSE(std::int64_t total,
                       fields::WholeNumber((*totals)[i], fmt::format("{}totals[{}]", where, i)));
      assessment.totals.push_back(total);
    }
  }
  // Must come before the subtraction below: with 2 pupils and 3 absent the difference is -1, which
  // as an unsigned number is huge and would let any list of totals pass. With 25 pupils and 2
  // absent, 23 totals pass and 24 are refused; fewer are fine.
  if (assessment.absent > assessment.pupils) {
    return Refuse(400, fmt::format("{0}absent is more than {0}pupils", where));
  }
  // Both counts are at least zero, so the difference cannot overflow.
  if (static_cast<std::uint64_t>(assessment.pupils - assessment.absent) <
      assessment.totals.size()) {
    return Refuse(400,
                  fmt::format("{0}totals has more numbers than {0}pupils less {0}absent", where));
  }
  return assessment;
}

std::expected<SchoolSummary, RequestError> FromJson(const Json& doc) {
  if (!doc.is_object()) {
    return Refuse(400, fmt::format("the body must be a JSON object, not {}", Kind(doc)));
  }
  if (auto sizes = CheckSizes(doc); !sizes) return std::unexpected(sizes.error());

  SchoolSummary summary;
  for (auto [key, member] : {std::pair{"year", &SchoolSummary::year},
                             {"quarter", &SchoolSummary::quarter},
                             {"exam", &SchoolSummary::exam},
                             {"grade", &SchoolSummary::grade}}) {
    ASSIGN_OR_REFUSE(summary.*member, fields::OptionalText(doc, key));
  }
  ASSIGN_OR_REFUSE(summary.date, fields::OptionalDay(doc, "date"));
  ASSIGN_OR_REFUSE(const Json* assessments, fields::ListMember(doc, "assessments", ""));
  if (assessments != nullptr) {
    // CheckSizes has already bounded this size, so the request cannot make the reservation
    // arbitrarily large.
    summary.assessments.reserve(assessments->size());
    for (std::size_t i = 0; i < assessments->size(); ++i) {
      ASSIGN_OR_REFUSE(AssessmentResult result, Assessment((*assessments)[i], i));
      summary.assessments.push_back(std::move(result));
    }
  }
  ASSIGN_OR_REFUSE(summary.labels, fields::ReadLabels<SummaryLabels>(doc, kSummaryLabelKeys));
  return summary;
}

}  // namespace

std::expected<SchoolSummary, RequestError> ParseSummary(std::string_view body) {
  ASSIGN_OR_REFUSE(Json doc, fields::ParseBody(body, kMaxSummaryBodyBytes,
                                               {kMaxSummaryDepth, kMaxSummaryValues}));
  // The summary holds its own strings and numbers, so it outlives both doc and body.
  return FromJson(doc);
}

}  // namespace sheet
