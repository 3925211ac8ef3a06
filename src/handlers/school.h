#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/outcome.h"
#include "handlers/request.h"
#include "handlers/school_groups.h"
#include "handlers/vocabulary.h"
#include "models/records.h"

// The school's summary, for the head teachers alone: the groups of every
// teacher's assessments to choose from, and the workbook of one of them.
namespace handlers {

// "🏫 School" from a registered head teacher: back to "main", and the groups.
Outcome ShowSchool(const Request& request, db::Reader db);
// The button of a group, or of one grade of it: its summary. Anyone but a
// registered head teacher (one line in the log says who pressed), and data
// that names no group, get nothing.
Outcome SchoolSummaryPressed(const Request& request, db::Reader db);

// One group as the list offers it.
struct SchoolGroup {
  AssessmentGroup group;
  std::string typed_exam;  // how its teachers typed an exam type other than SAU and SAT
  std::int64_t assessments = 0;
  bool operator==(const SchoolGroup&) const = default;
};
// The groups the assessments fall into: the newest school year first, in it
// the latest quarter first.
std::vector<SchoolGroup> SchoolGroups(const std::vector<models::SeenHeader>& seen);
// The list, each group on its button.
Reply SchoolGroupsScreen(const std::vector<SchoolGroup>& groups);

// The exam type as most assessments typed it (of equals, the first in byte
// order), for a group whose kind has no word of the catalogue.
std::string MostTyped(const std::vector<std::pair<std::string, std::int64_t>>& typed);

// A group's words "years", "quarter" and "exam", in the reader's language.
std::vector<Arg> GroupArgs(const AssessmentGroup& group, std::string_view typed_exam);

// One grade of a group, with how many assessments it holds.
struct GradeShare {
  std::string grade;  // GradeOf; empty: unknown
  std::int64_t assessments = 0;
  bool operator==(const GradeShare&) const = default;
};
// A group too large for one workbook: its grades, each on its button.
Reply SummaryByGrade(const vocab::SummaryRef& summary, const std::vector<GradeShare>& grades);
// One grade that is still too large.
Reply SummaryGradeTooLarge(std::size_t assessments, std::size_t totals);
// Nothing of the group is left: its assessments were deleted since.
Reply SummaryEmpty();

// The document's caption and file name (without ".xlsx"); a grade of a group
// names its grade in both, so that the grades' workbooks stand apart.
std::string SummaryCaption(Language language, const std::vector<Arg>& group,
                           const std::optional<std::string>& grade, std::size_t assessments,
                           std::size_t teachers);
std::string SummaryFileName(Language language, const std::vector<Arg>& group,
                            const std::optional<std::string>& grade);

}  // namespace handlers
