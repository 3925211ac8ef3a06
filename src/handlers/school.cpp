/*
 * Turns the headers kept with assessments into a list a head teacher can choose from, and words
 * the summary's replies, caption and file name. The two steps read nothing from the store: one
 * returns a Show for the list, the other a DeliverSummary for what the pressed button names.
 * SchoolGroups folds headers into groups by GroupKey, and SchoolGroupsScreen writes the same key
 * into each button, so a press brings it back to SchoolSummaryPressed. GroupArgs words a group for
 * its button, and the caption and file name build on such a list of arguments.
 */
#include "handlers/school.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "common/text.h"
#include "handlers/failures.h"

namespace handlers {
namespace {

// The quarter is itself the index, with the unknown word in slot 0; the range check keeps any
// other number from reading past the array.
Text QuarterWords(int quarter) {
  static constexpr Text kQuarters[] = {Text::kQuarterUnknown, Text::kQuarter1, Text::kQuarter2,
                                       Text::kQuarter3, Text::kQuarter4};
  return quarter >= 1 && quarter <= 4 ? kQuarters[quarter] : Text::kQuarterUnknown;
}

// The latest first; within a quarter the quarter's own exam, then the
// section's, then other types by how they were typed; unknowns last.
bool ListedBefore(const SchoolGroup& a, const SchoolGroup& b) {
  auto rank = [](const SchoolGroup& g) {
    int exam = g.group.exam == kQuarterExam   ? 0
               : g.group.exam == kSectionExam ? 1
               : g.group.exam.empty()         ? 3
                                              : 2;
    // Quarters 4 to 1 come first, the unknown quarter after them.
    int quarter = g.group.quarter == 0 ? 5 : 5 - g.group.quarter;
    // Smaller sorts first, so the year is negated: 2026 gives -2026, ahead of -2025, and an
    // unknown year, 0, comes last. Quarter 4 gives 1, quarter 1 gives 4, and an unknown one gives
    // 5.
    return std::tuple(-g.group.year, quarter, exam);
  };
  // The typed exam decides only between groups of equal rank, such as two other exam types in one
  // quarter.
  return std::tuple(rank(a), a.typed_exam) < std::tuple(rank(b), b.typed_exam);
}

// "grade 7", or that the grade is unknown, in the reader's language.
std::string GradeWords(Language language, const std::string& grade) {
  return grade.empty() ? Render(language, Phrase{Text::kSummaryGradeUnknown})
                       : Render(language, Phrase{Text::kSummaryGradeWords, {{"grade", grade}}});
}

}  // namespace

Outcome ShowSchool(const Request& request, db::Reader) {
  if (!request.head_teacher || !request.registered) return {};
  // The list itself is made when the Show is carried out; if that fails, the teacher is told to
  // try later.
  return {.stage = std::string(vocab::kStageMain),
          .actions = {Show{.screen = {Screen::Kind::kSchoolGroups},
                           .on_failure = kSchoolFailed,
                           .if_failed = {Send{Say(Text::kTryAgainLater), SendFailed::Silent()}}}},
          .write_failure_log = WriteFailed::Silent()};
}

// Both refusals come before the data is read, so a press from anyone else is logged even when its
// data names no group. Unreadable data from a registered head teacher ends quietly, with no log
// line.
Outcome SchoolSummaryPressed(const Request& request, db::Reader) {
  if (!request.head_teacher) {
    return {
        .actions = {LogRefused(fmt::format(
            "user {} pressed for the school's summary and is not a head teacher", request.user))}};
  }
  // A head teacher registers like every teacher: the allow-list holds for
  // the summary too.
  if (!request.registered) {
    return {.actions = {LogRefused(fmt::format(
                "user {} pressed for the school's summary and is not registered", request.user))}};
  }
  auto summary = vocab::ParseSchoolSummaryData(request.text);
  if (!summary) return {};
  return {.actions = {DeliverSummary{*summary}}};
}

// Adds up the counts of each exact spelling, then takes the highest. The map runs in byte order
// and a later spelling must be strictly greater to win: "Quiz" 3 and "quiz" 3 give "Quiz". An
// empty list gives an empty string.
std::string MostTyped(const std::vector<std::pair<std::string, std::int64_t>>& typed) {
  std::map<std::string, std::int64_t> counts;
  for (const auto& [text, count] : typed) counts[text] += count;
  std::string most;
  std::int64_t highest = 0;
  for (const auto& [text, count] : counts) {
    if (count > highest) {
      most = text;
      highest = count;
    }
  }
  return most;
}

// Tallies under the group's key, so different spellings of one exam type count together, while
// each spelling is kept aside with its weight for MostTyped.
std::vector<SchoolGroup> SchoolGroups(const std::vector<models::SeenHeader>& seen) {
  struct Tally {
    SchoolGroup group;
    std::vector<std::pair<std::string, std::int64_t>> typed;
  };
  std::map<std::string, Tally> by_key;
  for (const auto& one : seen) {
    AssessmentGroup group = GroupOf(one.Date, one.Header);
    Tally& tally = by_key[GroupKey(group)];
    tally.group.group = group;
    // One seen header may stand for several assessments, so its count is added rather than one.
    tally.group.assessments += one.Assessments;
    // Earlier points, kept with no header, typed no exam.
    if (!one.Header.exam.empty()) {
      tally.typed.emplace_back(std::string(common::TrimSpace(one.Header.exam)), one.Assessments);
    }
  }
  std::vector<SchoolGroup> groups;
  groups.reserve(by_key.size());
  for (auto& [key, tally] : by_key) {
    // These kinds have words of their own in GroupArgs, so their typed_exam stays empty and the
    // spellings gathered for them go unused.
    bool named = tally.group.group.exam == kSectionExam || tally.group.group.exam == kQuarterExam ||
                 tally.group.group.exam.empty();
    if (!named) tally.group.typed_exam = MostTyped(tally.typed);
    // The group is moved out of the map, which is not read again after this loop.
    groups.push_back(std::move(tally.group));
  }
  std::sort(groups.begin(), groups.end(), ListedBefore);
  return groups;
}

std::vector<Arg> GroupArgs(const AssessmentGroup& group, std::string_view typed_exam) {
  std::vector<Arg> args;
  // Year 2026 becomes "2026/2027"; the unknown year, 0, becomes "?".
  args.emplace_back("years", group.year > 0 ? fmt::format("{}/{}", group.year, group.year + 1)
                                            : std::string("?"));
  args.emplace_back("quarter", QuarterWords(group.quarter));
  if (group.exam == kSectionExam) {
    args.emplace_back("exam", Text::kExamSection);
  } else if (group.exam == kQuarterExam) {
    args.emplace_back("exam", Text::kExamQuarter);
  } else if (group.exam.empty()) {
    args.emplace_back("exam", Text::kExamUnknown);
  } else {
    // With no typed spelling at hand, the folded letters from ExamKindOf stand in.
    args.emplace_back("exam", typed_exam.empty() ? std::string_view(group.exam) : typed_exam);
  }
  return args;
}

Reply SchoolGroupsScreen(const std::vector<SchoolGroup>& groups) {
  // The reply starts with an InlineRows keyboard, even an empty one, because the std::get below
  // throws if the variant holds another type.
  Reply reply{{{Text::kSchoolGroupsHeader}}, InlineRows{}};
  if (groups.empty()) reply.text.push_back({Text::kNoSchoolGroups});
  auto& rows = std::get<InlineRows>(reply.keyboard);
  for (const auto& one : groups) {
    auto args = GroupArgs(one.group, one.typed_exam);
    args.emplace_back("count", one.assessments);
    // No grade in the data means the whole group.
    rows.push_back({Button{{Text::kSchoolGroupButton, std::move(args)},
                           vocab::SchoolSummaryData({GroupKey(one.group), std::nullopt})}});
  }
  // Added after the loop, so an empty list still offers a way back.
  rows.push_back({Button{{Text::kReturnBack}, std::string(vocab::kReturnToMainMenu)}});
  return reply;
}

// Keeps the group of the summary asked for and adds one grade's key to each button, in the order
// the grades were given. An unknown grade gets a label without a grade and the key "-".
Reply SummaryByGrade(const vocab::SummaryRef& summary, const std::vector<GradeShare>& grades) {
  Reply reply{{{Text::kSummaryTooLarge}}, InlineRows{}};
  auto& rows = std::get<InlineRows>(reply.keyboard);
  for (const auto& share : grades) {
    Phrase label = share.grade.empty()
                       ? Phrase{Text::kSummaryGradeUnknownButton, {{"count", share.assessments}}}
                       : Phrase{Text::kSummaryGradeButton,
                                {{"grade", share.grade}, {"count", share.assessments}}};
    rows.push_back({Button{std::move(label),
                           vocab::SchoolSummaryData({summary.group, GradeKey(share.grade)})}});
  }
  return reply;
}

Reply SummaryGradeTooLarge(std::size_t assessments, std::size_t totals) {
  return Say(Text::kSummaryGradeTooLarge, {{"assessments", static_cast<std::int64_t>(assessments)},
                                           {"totals", static_cast<std::int64_t>(totals)}});
}

Reply SummaryEmpty() { return Say(Text::kSummaryEmpty); }

// No grade and an empty grade differ here: without one the caption is for the whole group, while
// an empty string is the unknown grade and is worded as such by GradeWords.
std::string SummaryCaption(Language language, const std::vector<Arg>& group,
                           const std::optional<std::string>& grade, std::size_t assessments,
                           std::size_t teachers) {
  std::vector<Arg> args = group;
  args.emplace_back("count", static_cast<std::int64_t>(assessments));
  args.emplace_back("teachers", static_cast<std::int64_t>(teachers));
  if (!grade) return Render(language, Phrase{Text::kSummaryCaption, std::move(args)});
  args.emplace_back("grade", GradeWords(language, *grade));
  return Render(language, Phrase{Text::kSummaryCaptionGrade, std::move(args)});
}

std::string SummaryFileName(Language language, const std::vector<Arg>& group,
                            const std::optional<std::string>& grade) {
  std::vector<Arg> args = group;
  // Added before the slashes are replaced, so a grade kept as text, such as "a/b", also loses its
  // slash.
  if (grade) args.emplace_back("grade", GradeWords(language, *grade));
  // A file's name has no "/": 2026-2027.
  for (Arg& arg : args) std::replace(arg.value.begin(), arg.value.end(), '/', '-');
  return Render(language, Phrase{grade ? Text::kSummaryFileNameGrade : Text::kSummaryFileName,
                                 std::move(args)});
}

}  // namespace handlers
