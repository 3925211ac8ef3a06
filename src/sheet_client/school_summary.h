#pragma once

#include <cstddef>
#include <vector>

#include "handlers/language.h"
#include "handlers/school.h"
#include "handlers/vocabulary.h"
#include "models/records.h"
#include "sheet_client/codec.h"

// The school's summary as the sheet service takes it, made from every
// teacher's assessments of one group: no pupil's name, each assessed pupil's
// total and the assessment's maximum, the service giving marks and levels.
namespace sheet_client {

// What one workbook of the summary may hold; the sheet service takes at
// least this much.
inline constexpr std::size_t kMaxSummaryAssessments = 10'000;
inline constexpr std::size_t kMaxSummaryTotals = 500'000;
inline constexpr std::size_t kMaxSummaryBodyBytes = 32 << 20;

// The assessments of the summary asked for: those whose day and header fall
// in its group, and in its grade when it names one, in the order read.
std::vector<const models::SchoolAssessment*> InSummary(
    const std::vector<models::SchoolAssessment>& all, const handlers::vocab::SummaryRef& summary);

// The grades of the assessments, each with how many it holds, in the order
// the workbook shows them: whole numbers by value, other grades by their
// text, an unknown grade last.
std::vector<handlers::GradeShare> GradesOf(
    const std::vector<const models::SchoolAssessment*>& assessments);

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
XLSXSummary SummaryRequest(const std::vector<const models::SchoolAssessment*>& assessments,
                           const std::vector<models::AssessedPoints>& points,
                           const handlers::vocab::SummaryRef& summary, handlers::Language language);

// Whether a request is within what one workbook may hold (its body aside).
bool Fits(const XLSXSummary& summary);

}  // namespace sheet_client
