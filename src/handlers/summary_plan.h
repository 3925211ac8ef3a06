#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "handlers/outcome.h"
#include "handlers/school.h"
#include "handlers/sheet_plan.h"
#include "handlers/vocabulary.h"
#include "models/records.h"
#include "sheet_client/codec.h"

// The school's summary, decided: which assessments it holds, whether one
// workbook can hold them, the request the sheet service takes (no pupil's
// name, each assessed pupil's total and the assessment's maximum, the
// service giving marks and levels), and the reply to each way it can end.
namespace handlers {

// What one workbook of the summary may hold; the sheet service takes at
// least this much.
inline constexpr std::size_t kMaxSummaryAssessments = 10'000;
inline constexpr std::size_t kMaxSummaryTotals = 500'000;
inline constexpr std::size_t kMaxSummaryBodyBytes = 32 << 20;

// The assessments of the summary asked for: those whose day and header fall
// in its group, and in its grade when it names one, in the order read.
std::vector<const models::SchoolAssessment*> InSummary(
    const std::vector<models::SchoolAssessment>& all, const vocab::SummaryRef& summary);

// The grades of the assessments, each with how many it holds, in the order
// the workbook shows them: whole numbers by value, other grades by their
// text, an unknown grade last.
std::vector<GradeShare> GradesOf(const std::vector<const models::SchoolAssessment*>& assessments);

// The exam type as the assessments' teachers typed it most.
std::string TypedExam(const std::vector<const models::SchoolAssessment*>& assessments);

// How many pupils with points the assessments have, by the store's count.
std::size_t AssessedPupils(const std::vector<const models::SchoolAssessment*>& assessments);

// The request: a row per assessment with each assessed pupil's total of the
// points its mark sheet counts (one per criterion), its maximum as the mark
// sheet reads the criteria, and its teacher's name (or "Teacher" and their
// ID); the rows by teacher, class and day; the group's and every word of the
// workbook in the language. points holds the pupils with points of these
// assessments, as the store reads them.
sheet_client::XLSXSummary SummaryRequest(
    const std::vector<const models::SchoolAssessment*>& assessments,
    const std::vector<models::AssessedPoints>& points, const vocab::SummaryRef& summary,
    Language language);

// Whether a request is within what one workbook may hold (its body aside).
bool Fits(const sheet_client::XLSXSummary& summary);

// The group's assessments, chosen from the school's before their points are
// read: the store's counts tell a group too large before that.
struct SummaryChoice {
  std::vector<const models::SchoolAssessment*> chosen{};
  std::vector<Arg> group{};            // its words, for the caption and the file's name
  std::optional<std::string> grade{};  // the grade of a summary of one grade
  std::size_t teachers = 0;
  bool too_large = false;
  // The assessments whose points the request needs; none when it is not made.
  std::vector<std::int64_t> PointsToRead() const;
};
SummaryChoice ChooseSummary(const std::vector<models::SchoolAssessment>& all,
                            const vocab::SummaryRef& summary);

// Nothing to send (the group holds no assessment now), too large (the reply
// offers its grades, or says a grade cannot be made), or the body to post.
struct SummaryPlan {
  std::optional<std::string> body{};  // the request's JSON, when there is one to post
  std::optional<Reply> reply{};       // what the head teacher is told instead
  bool too_large = false;             // the reply says so
  std::size_t assessments = 0;        // how many the group holds
  // The document of the workbook posted for: its file's name and caption.
  std::string file_name{};
  std::string caption{};
};
SummaryPlan PlanSummary(const SummaryChoice& choice,
                        const std::vector<models::AssessedPoints>& points,
                        const vocab::SummaryRef& summary, Language language);

// The summary was not made: what went wrong (English alone quotes the
// fault's words), and the button that asks for it again.
Reply SummaryFailed(SheetFault fault, const vocab::SummaryRef& summary);
// The workbook was made but Telegram refused the document.
Reply SummaryNotDelivered(const vocab::SummaryRef& summary);

}  // namespace handlers
