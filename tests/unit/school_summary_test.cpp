// The school's summary on the bot's side, without a database or a chat: who
// reaches it, the groups a head teacher chooses from, and the request the
// sheet service gets for a group.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "handlers/school.h"
#include "handlers/school_groups.h"
#include "handlers/summary_plan.h"
#include "sheet/labels.h"
#include "sheet/summary.h"
#include "sheet_client/codec.h"
#include "support/step_table.h"
#include "support/texts.h"

namespace {

using handlers::Language;
using handlers::Text;
using rendered::Format;
using rendered::kNotLogged;
using rendered::Logged;
using rendered::Sent;
using rendered::Shown;
using testsupport::InEnglish;
namespace vocab = handlers::vocab;

// Larger than 32 bits can hold, so an ID narrowed on its way would show in the expected log texts.
constexpr std::int64_t kHeadTeacher = 5'000'000'001;

// Every request starts at the stage "add_class", so the "main" wanted after a head teacher's "🏫
// School" is a real move and not the stage the request already had.
handlers::Request From(std::string text, bool head_teacher, bool registered = true) {
  handlers::Request request = rendered::Asking(kHeadTeacher, std::move(text), "add_class");
  request.head_teacher = head_teacher;
  request.registered = registered;
  return request;
}

// Both steps check the right to the summary again by themselves and do not rely on the route that
// led to them. A press carries its data from the chat, so it may come from someone who was never
// shown the button; such a press is logged, while the same person's "🏫 School" text leaves no
// trace. The group and the grade are taken from the data only when the whole of it parses: with "
// 7; DROP TABLE users" at the end it gives nothing, not the summary of grade 7.
TEST(SchoolSteps, OnlyAHeadTeacherGetsTheGroupsOrASummary) {
  const std::string summary = "School summary 2026 2 SAU";
  struct Case {
    const char* what;
    handlers::Step step;
    handlers::Request request;
    rendered::Outcome want;
  } cases[] = {
      {"a head teacher's \"🏫 School\": back to main, and the groups",
       handlers::ShowSchool,
       From("🏫 School", true),
       {.stage = "main",
        .actions = {Shown{"school groups",
                          Format(handlers::kSchoolFailed),
                          {Sent{InEnglish(Text::kTryAgainLater), {}, kNotLogged}}}},
        .write_failure_log = kNotLogged}},
      {"anyone else's is no route's, and the step gives nothing either",
       handlers::ShowSchool,
       From("🏫 School", false),
       {}},
      {"a head teacher's press: the summary of the group",
       handlers::SchoolSummaryPressed,
       From(summary, true),
       {.actions = {handlers::DeliverSummary{{"2026 2 SAU", std::nullopt}}}}},
      {"a head teacher's press of one grade",
       handlers::SchoolSummaryPressed,
       From(summary + " 7", true),
       {.actions = {handlers::DeliverSummary{{"2026 2 SAU", "7"}}}}},
      {"a press whose data names no group",
       handlers::SchoolSummaryPressed,
       From(summary + " 7; DROP TABLE users", true),
       {}},
      {"a forged press of anyone else: nothing but a note for the operator",
       handlers::SchoolSummaryPressed,
       From(summary, false),
       {.actions = {Logged{"user 5000000001 pressed for the school's summary and is not a head "
                           "teacher",
                           common::Priority::kInfo}}}},
      // The allow-list of registration holds for a head teacher too.
      {"a head teacher without a row: a press gets nothing but a note for the operator",
       handlers::SchoolSummaryPressed,
       From(summary, true, /*registered=*/false),
       {.actions = {Logged{"user 5000000001 pressed for the school's summary and is not registered",
                           common::Priority::kInfo}}}},
      {"a head teacher without a row: \"🏫 School\" gives nothing",
       handlers::ShowSchool,
       From("🏫 School", true, /*registered=*/false),
       {}},
  };
  // The steps get a pool without a connection, so what they decide here cannot depend on a query
  // having succeeded.
  auto pool = rendered::Unconnected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(c.step(c.request, *pool), c.want);
  }
}

// Each grade of a group comes as a workbook of its own, named with its grade
// in the head teacher's language; a whole group's name has none.
TEST(SchoolSummaryFile, IsNamedWithItsGroupAndItsGradeInTheReadersLanguage) {
  // The second argument is the exam type as it was typed. It is empty for a known kind, which has
  // its own letters in each language, and needed for a kind such as "x" below, whose code says
  // nothing to a reader.
  auto group = handlers::GroupArgs({2026, 3, handlers::kQuarterExam}, "");
  auto typed = handlers::GroupArgs({2026, 2, "x"}, "A/B test");
  struct {
    Language language;
    std::vector<handlers::Arg> group;
    // No value means the whole group and adds nothing to the name, while an empty string is the
    // grade nobody could tell and adds "grade unknown". The two must not be merged.
    std::optional<std::string> grade;
    std::string want;
  } cases[] = {
      {Language::kEnglish, group, std::nullopt, "School summary 2026-2027 quarter 3 SAT"},
      {Language::kEnglish, group, "8", "School summary 2026-2027 quarter 3 SAT grade 8"},
      {Language::kEnglish, group, "", "School summary 2026-2027 quarter 3 SAT grade unknown"},
      {Language::kRussian, group, "8", "Сводный отчёт 2026-2027 3 четверть СОЧ параллель 8"},
      {Language::kKazakh, group, "8", "Жиынтық есеп 2026-2027 3-тоқсан ТЖБ параллель 8"},
      // A file's name has no "/", whatever a teacher typed.
      {Language::kEnglish, typed, "7/8", "School summary 2026-2027 quarter 2 A-B test grade 7-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(handlers::SummaryFileName(c.language, c.group, c.grade), c.want);
  }
}

// Nine headers fold into six groups. The count of a group is the sum of its headers' counts, not
// the number of headers: quarter 1 SAU is 3 + 2 = 5, and the dictation is 2 + 1 + 1 = 4 though it
// was typed in three ways. Later school years come first and, within a year, later quarters. The
// unknown quarter closes its year, even though its assessment of 2026-11-01 is later than those of
// quarter 1.
TEST(SchoolGroups, TheLatestComeFirstEachOnceWithHowManyAssessmentsItHolds) {
  std::vector<models::SeenHeader> seen = {
      {"2026-10-20", {"7", "1", "СОР 1"}, 3},     {"2026-10-21", {"8", "1", "БЖБ"}, 2},
      {"2026-12-20", {"7", "2", "СОЧ"}, 4},       {"2026-12-10", {"7", "2", "СОР 3"}, 1},
      {"2027-05-20", {"9", "4", "Диктант"}, 2},   {"2027-05-21", {"9", "IV", "диктант 2"}, 1},
      {"2025-12-01", {"7", "2", "SAT"}, 6},       {"2026-11-01", {"7"}, 1},
      {"2027-05-22", {"9", "4", " Диктант "}, 1},
  };
  auto groups = handlers::SchoolGroups(seen);
  // The key of a typed kind is a code of its text, so it is computed here and not written out.
  std::string dictation =
      handlers::GroupKey(handlers::GroupOf("2027-05-20", {"9", "4", "Диктант"}));
  struct Row {
    std::string label, data;
  } want[] = {
      {"2026/2027 · quarter 4 · Диктант (4)", "School summary " + dictation},
      {"2026/2027 · quarter 2 · SAT (4)", "School summary 2026 2 SAT"},
      {"2026/2027 · quarter 2 · SAU (1)", "School summary 2026 2 SAU"},
      {"2026/2027 · quarter 1 · SAU (5)", "School summary 2026 1 SAU"},
      {"2026/2027 · quarter unknown · exam type unknown (1)", "School summary 2026 0 -"},
      {"2025/2026 · quarter 2 · SAT (6)", "School summary 2025 2 SAT"},
  };
  auto shown = handlers::RenderReply(Language::kEnglish, handlers::SchoolGroupsScreen(groups));
  EXPECT_EQ(shown.text, InEnglish(Text::kSchoolGroupsHeader));
  const auto& rows = std::get<telegram::InlineKeyboard>(shown.markup);
  // One row more than the groups: the last one leads back to the main menu.
  ASSERT_EQ(rows.size(), std::size(want) + 1);
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].label);
    ASSERT_EQ(rows[i].size(), 1u);
    EXPECT_EQ(rows[i][0].text, want[i].label);
    EXPECT_EQ(rows[i][0].callback_data, want[i].data);
    // The data must be readable by the parser that the press goes through, otherwise the button
    // would be shown and do nothing.
    EXPECT_TRUE(vocab::ParseSchoolSummaryData(rows[i][0].callback_data));
  }
  EXPECT_EQ(rows.back()[0].callback_data, vocab::kReturnToMainMenu);

  // In Russian and Kazakh the kinds of exam have their own letters.
  auto russian = handlers::RenderReply(Language::kRussian, handlers::SchoolGroupsScreen(groups));
  // The same groups are rendered again, so the order holds and row 1 is still the SAT of quarter
  // 2. Its kind is turned into letters only at rendering.
  EXPECT_EQ(std::get<telegram::InlineKeyboard>(russian.markup)[1][0].text,
            "2026/2027 · 2 четверть · СОЧ (4)");
  auto kazakh = handlers::RenderReply(Language::kKazakh, handlers::SchoolGroupsScreen(groups));
  EXPECT_EQ(std::get<telegram::InlineKeyboard>(kazakh.markup)[3][0].text,
            "2026/2027 · 1-тоқсан · БЖБ (5)");

  // With no group at all the header stays and a line that says so follows it.
  auto none = handlers::RenderReply(Language::kEnglish, handlers::SchoolGroupsScreen({}));
  EXPECT_EQ(none.text, InEnglish(Text::kSchoolGroupsHeader) + InEnglish(Text::kNoSchoolGroups));
}

// Builds an assessment as the school's list holds it. Each criterion is text such as "Writing 10",
// which ReadCriteria splits into a name and a maximum; "Listening" has no maximum. The default
// date falls in the school year 2026, while the quarter comes from the header.
models::SchoolAssessment Kept(std::int64_t id, std::int64_t teacher, std::string name,
                              std::string class_name, models::Header header,
                              const std::vector<std::string>& criteria,
                              std::string date = "2026-10-20") {
  models::SchoolAssessment one;
  one.Kept.ID = id;
  one.Kept.UserID = teacher;
  one.Kept.ClassName = std::move(class_name);
  one.Kept.TemplateID = id * 10;
  one.Kept.TemplateName = "Template " + std::to_string(id);
  one.Kept.Header = std::move(header);
  one.Kept.Criteria = models::ReadCriteria(criteria);
  one.Kept.Date = std::move(date);
  one.TeacherName = std::move(name);
  return one;
}

// Two teachers' SAU of the first quarter, one without a name kept; beside
// them assessments of other groups.
std::vector<models::SchoolAssessment> School() {
  // The last three each miss the group "2026 1 SAU" for one reason: 3 has an empty header, 4 has
  // the right quarter and kind but its date opens the school year 2027, and 5 is of quarter 2. The
  // first two spell the same kind in two languages.
  std::vector<models::SchoolAssessment> all = {
      Kept(1, 12, "", "8B", {"8 класс", "1", "БЖБ"}, {"Reading 5", "Listening"}),
      Kept(2, 11, "Aigul Sarsenova", "7A", {"7", "1", "СОР 1"}, {"Writing 10", "Speaking 10"}),
      Kept(3, 11, "Aigul Sarsenova", "7B", {}, {}),
      Kept(4, 13, "Bob", "7C", {"7", "1", "SAU"}, {"A 5"}, "2027-09-01"),
      Kept(5, 11, "Aigul Sarsenova", "7A", {"7", "2", "СОР 2"}, {"A 5"}, "2026-12-01"),
  };
  // Only the two assessments that the summary takes get counts of pupils, and only Aigul's has an
  // absent one.
  all[0].Kept.Pupils = 2;
  all[1].Kept.Pupils = 4;
  all[1].Kept.Absent = 1;
  return all;
}

// Follows one group the whole way: InSummary picks its assessments, SummaryRequest joins them with
// the pupils' points and words them in a language, and EncodeSummaryRequest writes the body for
// the sheet service.
TEST(SchoolSummaryRequest, ARowPerAssessmentWithEachAssessedPupilsTotalAndNoName) {
  auto all = School();
  const vocab::SummaryRef group{"2026 1 SAU", std::nullopt};
  // The result points into the list given, so that list is held in a variable which outlives the
  // request built from it.
  auto chosen = handlers::InSummary(all, group);
  ASSERT_EQ(chosen.size(), 2u);
  // Each entry is one assessed pupil: the ID of the assessment and the points by criterion. The
  // entries carry no name, so none can reach the request.
  std::vector<models::AssessedPoints> points = {
      {1, {5, 7}},       // the criterion without a maximum is counted all the same
      {2, {8, 9}},       //
      {2, {10, 10, 3}},  // a point beyond the criteria is not
  };
  auto request = handlers::SummaryRequest(chosen, points, group, Language::kEnglish);
  EXPECT_EQ(request.Year, "2026/2027");
  EXPECT_EQ(request.Quarter, "quarter 1");
  EXPECT_EQ(request.Exam, "SAU");
  EXPECT_FALSE(request.Grade);
  ASSERT_EQ(request.Rows.size(), 2u);
  // By teacher: the one whose name is not known yet is "Teacher" and their ID.
  const auto& aigul = request.Rows[0];
  // The order differs from that of the list, where assessment 1 stood first: "Aigul Sarsenova"
  // goes before "Teacher 12".
  EXPECT_EQ(aigul.Teacher, "Aigul Sarsenova");
  EXPECT_EQ(aigul.Template, "Template 2");
  EXPECT_EQ(aigul.Grade, "7");
  EXPECT_EQ(aigul.Class, "7A");
  EXPECT_EQ(aigul.Pupils, 4);
  EXPECT_EQ(aigul.Absent, 1);
  // The sum of the two maxima, 10 + 10.
  EXPECT_EQ(aigul.Max, 20);
  // 8 + 9 = 17 and 10 + 10 = 20, with the third point of the second pupil left out because there
  // are two criteria. Two totals for four pupils, one of them absent, leave one pupil not assessed
  // yet.
  EXPECT_EQ(aigul.Totals, (std::vector<std::int64_t>{17, 20}));
  const auto& unnamed = request.Rows[1];
  EXPECT_EQ(unnamed.Teacher, "Teacher 12");
  EXPECT_EQ(unnamed.Grade, "8");
  // Only "Reading 5" has a maximum to add, so the total of 5 + 7 = 12 below may stand above the
  // row's maximum.
  EXPECT_EQ(unnamed.Max, 5);
  EXPECT_EQ(unnamed.Totals, (std::vector<std::int64_t>{12}));

  auto russian = handlers::SummaryRequest(chosen, points, group, Language::kRussian);
  EXPECT_EQ(russian.Rows[1].Teacher, "Учитель 12");
  EXPECT_EQ(russian.Exam, "СОР");
  // The names in braces go out unfilled: the label is a pattern, and the numbers for it travel in
  // the rows.
  EXPECT_EQ(russian.Labels.at("unfinished"), "не завершено: баллы у {assessed} из {pupils}");

  // Parsed as ordered_json so that the dump keeps the order in which the fields were written;
  // plain json would sort the keys and the comparison below would fail.
  auto body = nlohmann::ordered_json::parse(sheet_client::EncodeSummaryRequest(request));
  EXPECT_EQ(body["assessments"][0].dump(),
            R"({"teacher":"Aigul Sarsenova","template":"Template 2","grade":"7","class":"7A",)"
            R"("date":"2026-10-20","pupils":4,"absent":1,"max":20,"totals":[17,20]})");
  // For a whole group the key is left out, not sent as null or as an empty text, since an empty
  // grade means an unknown one.
  EXPECT_FALSE(body.contains("grade"));
  EXPECT_EQ(body["labels"]["mark"], "Mark {mark}");
  EXPECT_EQ(body["labels"]["subtotal"], "Grade {grade} total");
  EXPECT_EQ(body["labels"]["page"], "Page {page} of {pages}");
}

// The grade narrows the group by its key, so of the two SAU assessments only the 7A one stays and
// the one of "8 класс" goes. No points are given here: an assessment belongs to the summary even
// before anyone is assessed.
TEST(SchoolSummaryRequest, OneGradeOfAGroupHoldsItsAssessmentsAlone) {
  auto all = School();
  vocab::SummaryRef seventh{"2026 1 SAU", "7"};
  auto chosen = handlers::InSummary(all, seventh);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0]->Kept.ID, 2);
  auto request = handlers::SummaryRequest(chosen, {}, seventh, Language::kEnglish);
  EXPECT_EQ(request.Grade, "7");
  auto body = nlohmann::ordered_json::parse(sheet_client::EncodeSummaryRequest(request));
  EXPECT_EQ(body["grade"], "7");
}

// Text order would put "10" before "7" and the empty grade first, so numbers are compared as
// numbers and the unknown grade is moved to the end.
TEST(SchoolSummaryRequest, GradesComeByNumberThenByTextThenTheUnknownOne) {
  std::vector<models::SchoolAssessment> all;
  for (const char* grade : {"10", "", "9", "Подготовительный", "7", "10", "Alpha"}) {
    // All share one ID on purpose or not at all to the result: shares are counted by assessment in
    // the list, which gives grade 10 its 2.
    all.push_back(Kept(1, 1, "T", "C", {grade, "1", "SAU"}, {}));
  }
  std::vector<const models::SchoolAssessment*> chosen;
  for (const auto& one : all) chosen.push_back(&one);
  auto grades = handlers::GradesOf(chosen);
  std::vector<handlers::GradeShare> want = {
      {"7", 1}, {"9", 1}, {"10", 2}, {"Alpha", 1}, {"Подготовительный", 1}, {"", 1}};
  EXPECT_EQ(grades, want);
  auto offered = handlers::RenderReply(
      Language::kEnglish, handlers::SummaryByGrade({"2026 1 SAU", std::nullopt}, grades));
  const auto& rows = std::get<telegram::InlineKeyboard>(offered.markup);
  ASSERT_EQ(rows.size(), want.size());
  EXPECT_EQ(rows[2][0].text, "Grade 10 (2)");
  EXPECT_EQ(rows[2][0].callback_data, "School summary 2026 1 SAU 10");
  EXPECT_EQ(rows[5][0].text, "Grade unknown (1)");
  // An empty grade is written as "-", because empty data after the group would read as the whole
  // group.
  EXPECT_EQ(rows[5][0].callback_data, "School summary 2026 1 SAU -");
  for (const auto& row : rows) {
    auto back = vocab::ParseSchoolSummaryData(row[0].callback_data);
    ASSERT_TRUE(back);
    // Holds for the "-" row too: a press on the unknown grade must come back with a grade, or it
    // would ask for the whole group.
    EXPECT_TRUE(back->grade);
  }
}

// Both limits are inclusive, and each is tried at its edge and one past it while the other stays
// far away. The totals are counted over all rows together, which is why the most that fits is
// split between two rows.
TEST(SchoolSummaryRequest, AGroupFitsOneWorkbookUpToItsLimitsAndNoFurther) {
  struct {
    const char* what;
    std::size_t rows;
    std::size_t totals_each;
    bool fits;
  } cases[] = {
      {"the most assessments", handlers::kMaxSummaryAssessments, 0, true},
      {"one assessment more", handlers::kMaxSummaryAssessments + 1, 0, false},
      {"the most pupils' totals", 2, handlers::kMaxSummaryTotals / 2, true},
      {"one total more", 1, handlers::kMaxSummaryTotals + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sheet_client::XLSXSummary summary;
    summary.Rows.resize(c.rows);
    // The value of a total does not matter here, only how many there are.
    for (auto& row : summary.Rows) row.Totals.assign(c.totals_each, 1);
    EXPECT_EQ(handlers::Fits(summary), c.fits);
  }
}

// The sheet service takes at least what the bot may send, and knows every
// word the bot gives, each within its limit, in every language.
TEST(SchoolSummaryRequest, TheSheetServiceTakesWhateverTheBotMaySend) {
  // Checked when the test is built: if a limit of the bot were raised above that of the service,
  // the service could refuse a body the bot thought fit, so the two must change together.
  static_assert(handlers::kMaxSummaryAssessments <= sheet::kMaxSummaryAssessments);
  static_assert(handlers::kMaxSummaryTotals <= sheet::kMaxSummaryTotals);
  static_assert(handlers::kMaxSummaryBodyBytes <= sheet::kMaxSummaryBodyBytes);
  for (Language language : handlers::kLanguages) {
    // A request without assessments still carries every label, so no data is needed to check the
    // words.
    auto request = handlers::SummaryRequest({}, {}, {"2026 1 SAU", std::nullopt}, language);
    for (const auto& [key, words] : request.Labels) {
      SCOPED_TRACE(key);
      // The limit is in bytes, and a Cyrillic letter takes two of them in UTF-8, so Russian and
      // Kazakh words reach it sooner than English ones of the same length.
      EXPECT_LE(words.size(), sheet::kMaxLabelBytes) << words;
      EXPECT_TRUE(std::any_of(std::begin(sheet::kSummaryLabelKeys),
                              std::end(sheet::kSummaryLabelKeys),
                              [&](const auto& known) { return known.key == key; }))
          << "the service does not know " << key;
    }
    // Together with the check of each key above, equal counts mean that the service has no label
    // left without words.
    EXPECT_EQ(request.Labels.size(), std::size(sheet::kSummaryLabelKeys));
  }
}

}  // namespace
