/*
 * Chooses the assessments of one group, or of one grade in it, and plans the workbook that sums
 * them up. ChooseSummary filters the list and checks the stored counts, PointsToRead then names
 * the assessments whose points are needed, and PlanSummary takes the choice with those points and
 * yields either a body to post or a reply. The choice holds pointers into the list it was made
 * from, so that list must outlive it unchanged until the plan is made. Size is tested at three
 * stages: on the counts, on the built request and on the encoded body. The last two functions word
 * the replies for a failed exchange or delivery.
 */
#include "handlers/summary_plan.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "common/text.h"
#include "handlers/points.h"
#include "handlers/school_groups.h"
#include "sheet/exchange.h"
#include "sheet_client/codec.h"

namespace handlers {
namespace {

using models::SchoolAssessment;
using sheet_client::SummaryRow;
using sheet_client::XLSXSummary;

// Sums are kept in 128 bits so that adding 64-bit values cannot overflow before Clamped brings the
// result back; __extension__ keeps pedantic builds from warning about the type.
__extension__ typedef __int128 Wide;

// A sum outside the 64-bit range becomes the nearest end of it: twice the highest value comes back
// as the highest value and does not wrap to a negative one.
std::int64_t Clamped(Wide value) {
  constexpr Wide kLowest = std::numeric_limits<std::int64_t>::min();
  constexpr Wide kHighest = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::clamp(value, kLowest, kHighest));
}

// The sheet service's name of each word of the summary, and its entry; the
// placeholders the service fills stay as they are.
#define MARKBOT_LABEL(member, key, english, entry) {key, Text::entry},
constexpr std::pair<std::string_view, Text> kSummaryLabels[] = {
    MARKBOT_SUMMARY_WORDS(MARKBOT_LABEL)};
#undef MARKBOT_LABEL

// An argument as the reader sees it: its words, or its entry's.
std::string Shown(Language language, const Arg& arg) {
  return arg.text ? Render(language, Phrase{*arg.text}) : arg.value;
}

// Whole-number grades by value, then other grades, then the unknown one.
auto GradeOrder(const std::string& grade) {
  // Only plain digits count as a whole number, so "-1" and "10a" are sorted with the other grades.
  bool number = !grade.empty() && grade.find_first_not_of("0123456789") == std::string::npos;
  // Comparing length before text orders numbers without converting them, so a very long one cannot
  // overflow: "9" has length 1 and comes before "10" with length 2, where text alone would put
  // "10" first.
  return std::tuple(grade.empty() ? 2 : number ? 0 : 1, number ? grade.size() : 0, grade);
}

// The maximum and the pupils' totals as the assessment's mark sheet counts
// them: a maximum for each criterion that ends in a whole number of at least
// zero, the points of as many criteria as there are (all of them for earlier
// points, whose criteria are unknown).
struct Counting {
  std::int64_t max = 0;
  // The highest value stands for no limit, so the loop over a pupil's points runs to their end.
  std::size_t criteria = std::numeric_limits<std::size_t>::max();
};

Counting CountingOf(const models::Assessment& assessment) {
  const auto& criteria = assessment.Criteria;
  Counting counting;
  // The limit stays off only when there is neither a template nor a criterion. A template without
  // criteria sets it to 0, and its pupils' totals are then 0.
  if (assessment.TemplateID || !criteria.empty()) counting.criteria = criteria.size();
  Wide max = 0;
  for (const auto& criterion : criteria) {
    // A criterion skipped here still counts towards the limit above. Maxima of 5, none and 3 give
    // a maximum of 8, while three points of each pupil are added up.
    if (criterion.max && *criterion.max >= 0 && !criterion.name.empty()) {
      max += *criterion.max;
    }
  }
  counting.max = Clamped(max);
  return counting;
}

}  // namespace

// The result points into all and copies nothing, so the pointers break if that vector is destroyed
// or reallocated.
std::vector<const SchoolAssessment*> InSummary(const std::vector<SchoolAssessment>& all,
                                               const vocab::SummaryRef& summary) {
  std::vector<const SchoolAssessment*> chosen;
  for (const auto& one : all) {
    const auto& kept = one.Kept;
    // Group and grade are compared by the keys that the summary's reference carries, not by their
    // words.
    if (GroupKey(GroupOf(kept.Date, kept.Header)) != summary.group) continue;
    if (summary.grade && GradeKey(GradeOf(kept.Header)) != *summary.grade) {
      continue;
    }
    chosen.push_back(&one);
  }
  return chosen;
}

std::vector<GradeShare> GradesOf(const std::vector<const SchoolAssessment*>& assessments) {
  std::map<std::string, std::int64_t> counts;
  for (const auto* one : assessments) ++counts[GradeOf(one->Kept.Header)];
  std::vector<GradeShare> grades;
  for (const auto& [grade, count] : counts) grades.push_back({grade, count});
  // The map has its keys in text order, with "10" before "9", so the grades are sorted again. Each
  // grade occurs once, so there are no ties to settle.
  std::sort(grades.begin(), grades.end(),
            [](const auto& a, const auto& b) { return GradeOrder(a.grade) < GradeOrder(b.grade); });
  return grades;
}

std::string TypedExam(const std::vector<const SchoolAssessment*>& assessments) {
  std::vector<std::pair<std::string, std::int64_t>> typed;
  for (const auto* one : assessments) {
    const auto& exam = one->Kept.Header.exam;
    // Each assessment with an exam typed gives one vote. Trimming keeps spaces around the text
    // from making a separate spelling of it.
    if (!exam.empty()) typed.emplace_back(std::string(common::TrimSpace(exam)), 1);
  }
  return MostTyped(typed);
}

std::size_t AssessedPupils(const std::vector<const SchoolAssessment*>& assessments) {
  std::size_t assessed = 0;
  for (const auto* one : assessments) assessed += static_cast<std::size_t>(one->Kept.Assessed);
  return assessed;
}

XLSXSummary SummaryRequest(const std::vector<const SchoolAssessment*>& assessments,
                           const std::vector<models::AssessedPoints>& points,
                           const vocab::SummaryRef& summary, Language language) {
  XLSXSummary request;
  // The assessments are taken to be of one group, and of one grade when the summary names one, so
  // the first can speak for all. Only the exam's wording is drawn from the whole list. An empty
  // list leaves these fields unset.
  if (!assessments.empty()) {
    const auto& first = assessments.front()->Kept;
    auto group = GroupArgs(GroupOf(first.Date, first.Header), TypedExam(assessments));
    request.Year = Shown(language, group[0]);
    request.Quarter = Shown(language, group[1]);
    request.Exam = Shown(language, group[2]);
    if (summary.grade) {
      std::string grade = GradeOf(first.Header);
      request.Grade = grade.empty() ? Render(language, Phrase{Text::kSummaryGradeUnknown}) : grade;
    }
  }

  // Points are gathered by assessment first, so they may arrive in any order of assessments. The
  // map holds pointers into points, which stays in place for the whole call.
  std::map<std::int64_t, std::vector<const std::vector<std::int64_t>*>> points_of;
  for (const auto& one : points) points_of[one.AssessmentID].push_back(&one.Points);
  request.Rows.reserve(assessments.size());
  for (const auto* one : assessments) {
    const models::Assessment& kept = one->Kept;
    SummaryRow row{
        .Teacher = one->TeacherName.empty()
                       ? Render(language, Phrase{Text::kUnnamedTeacher, {{"id", kept.UserID}}})
                       : one->TeacherName,
        .Template =
            kept.TemplateID ? kept.TemplateName : Render(language, Phrase{Text::kEarlierPoints}),
        .Grade = GradeOf(kept.Header),
        .Class = kept.ClassName,
        .Date = ParseDay(kept.Date),
        .Pupils = kept.Pupils,
        .Absent = kept.Absent,
    };
    Counting counting = CountingOf(kept);
    row.Max = counting.max;
    // An assessment without points gets an empty list here, so its row is still sent, just without
    // totals.
    for (const std::vector<std::int64_t>* pupil : points_of[kept.ID]) {
      Wide total = 0;
      // Stops at the shorter of the pupil's points and the criteria: points 4, 5 and 3 give 9
      // under two criteria and 12 when there is no limit.
      for (std::size_t c = 0; c < pupil->size() && c < counting.criteria; ++c) total += (*pupil)[c];
      row.Totals.push_back(Clamped(total));
    }
    request.Rows.push_back(std::move(row));
  }
  // The sort must be stable: rows with the same teacher and class keep the order in which the
  // assessments came, and that order is what puts their days in sequence.
  std::stable_sort(request.Rows.begin(), request.Rows.end(),
                   [](const SummaryRow& a, const SummaryRow& b) {
                     return std::tie(a.Teacher, a.Class) < std::tie(b.Teacher, b.Class);
                   });

  for (const auto& [key, text] : kSummaryLabels) {
    request.Labels.emplace(key, Render(language, Phrase{text}));
  }
  return request;
}

// Both limits are inclusive: 10,000 rows with 500,000 totals still fit, and one more of either
// does not.
bool Fits(const XLSXSummary& summary) {
  std::size_t totals = 0;
  for (const auto& row : summary.Rows) totals += row.Totals.size();
  return summary.Rows.size() <= kMaxSummaryAssessments && totals <= kMaxSummaryTotals;
}

std::vector<std::int64_t> SummaryChoice::PointsToRead() const {
  std::vector<std::int64_t> ids;
  // A group already known to be too large asks for no points, which spares a large read whose
  // result would not be used.
  if (too_large) return ids;
  ids.reserve(chosen.size());
  for (const auto* one : chosen) ids.push_back(one->Kept.ID);
  return ids;
}

SummaryChoice ChooseSummary(const std::vector<SchoolAssessment>& all,
                            const vocab::SummaryRef& summary) {
  SummaryChoice choice{.chosen = InSummary(all, summary)};
  if (choice.chosen.empty()) return choice;
  std::set<std::int64_t> teachers;
  // Teachers are counted by user ID, so two who share a name count as two.
  for (const auto* one : choice.chosen) teachers.insert(one->Kept.UserID);
  choice.teachers = teachers.size();
  const auto& first = choice.chosen.front()->Kept;
  choice.group = GroupArgs(GroupOf(first.Date, first.Header), TypedExam(choice.chosen));
  if (summary.grade) choice.grade = GradeOf(first.Header);
  // Judged by the stored counts alone, before any points are read. PlanSummary checks again with
  // the points themselves, which may differ from the counts.
  choice.too_large = choice.chosen.size() > kMaxSummaryAssessments ||
                     AssessedPupils(choice.chosen) > kMaxSummaryTotals;
  return choice;
}

// Runs the checks from cheapest to dearest: no assessments, the stored counts, the totals really
// built, then the encoded size. The points must be those of the assessments PointsToRead named for
// this same choice.
SummaryPlan PlanSummary(const SummaryChoice& choice,
                        const std::vector<models::AssessedPoints>& points,
                        const vocab::SummaryRef& summary, Language language) {
  if (choice.chosen.empty()) return {.reply = SummaryEmpty()};
  SummaryPlan plan{.assessments = choice.chosen.size()};
  // Ends the plan with a reply in place of a body. The last check fails after the body was set, so
  // it is cleared here to keep a plan from holding both. A whole group is answered with its
  // grades, while a single grade cannot be divided further and is only refused.
  auto too_large = [&] {
    plan.reply = summary.grade ? SummaryGradeTooLarge(kMaxSummaryAssessments, kMaxSummaryTotals)
                               : SummaryByGrade(summary, GradesOf(choice.chosen));
    plan.too_large = true;
    plan.body.reset();
    return plan;
  };
  if (choice.too_large) return too_large();
  XLSXSummary request = SummaryRequest(choice.chosen, points, summary, language);
  if (!Fits(request)) return too_large();
  plan.body = sheet_client::EncodeSummaryRequest(request);
  // The size in bytes depends on the lengths of names and words, so it is known only after
  // encoding; the limit is 32 × 1,048,576 = 33,554,432 bytes.
  if (plan.body->size() > kMaxSummaryBodyBytes) return too_large();
  plan.file_name = SummaryFileName(language, choice.group, choice.grade) + ".xlsx";
  plan.caption =
      SummaryCaption(language, choice.group, choice.grade, choice.chosen.size(), choice.teachers);
  return plan;
}

// Takes only the keyboard from the other reply, so both offer the same button while the words
// differ.
Reply SummaryFailed(SheetFault fault, const vocab::SummaryRef& summary) {
  Reply reply = Say(Text::kSummaryNotMade, {{"error", FaultText(fault, true)}});
  reply.keyboard = SummaryNotDelivered(summary).keyboard;
  return reply;
}

Reply SummaryNotDelivered(const vocab::SummaryRef& summary) {
  Reply reply = Say(Text::kSummaryNotSent);
  reply.keyboard =
      InlineRows{{Button{{Text::kSummaryTryAgainButton}, vocab::SchoolSummaryData(summary)}}};
  return reply;
}

}  // namespace handlers
