// Using a template: the texts of the dialogue, and its decisions from the
// request and what was read, without a database or a chat.

#include "handlers/template_use.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/text.h"
#include "db/assessments.h"
#include "db/templates.h"
#include "handlers/assessments.h"
#include "support/step_table.h"

namespace {

using handlers::AssessmentRead;
using handlers::ClassRead;
using handlers::Language;
using handlers::ScoreAnswer;
using rendered::Asking;
using rendered::Deleted;
using rendered::Format;
using rendered::kNotLogged;
using rendered::Logged;
using rendered::ReadFailure;
using rendered::Sent;
using telegram::InlineKeyboard;

// Both IDs are above 4,294,967,295, so a stage, button or write that passed one through a 32-bit
// integer would carry another number and fail its comparison below.
constexpr std::int64_t kTeacher = 5'000'000'001;  // needs more than 32 bits
constexpr std::int64_t kAssessment = 7'000'000'077;

// Fixes the language to English, so the expected texts can be plain literals. It takes the phrases
// of a text, not a whole reply, so keyboards are rendered and compared separately.
std::string Render(const std::vector<handlers::Phrase>& text) {
  return handlers::Render(Language::kEnglish, text);
}

// The text opens with two line breaks because it usually follows something else in the same
// message: a confirmation, a refusal or the list of criteria. What is saved for the pupil already
// is not part of it; the cases append "\nSaved now: ..." themselves.
std::string Question(const std::string& name) {
  return "\n\nWhat scores do you want to add to the student " + name +
         "? (Note that the scores should be entered in the same way as the criteria)";
}

// A stored value the store could not read, as its readers report one: the
// column and table named, the read as context.
common::Error Malformed(std::string_view table, std::string context) {
  // The kind matters more than the wording here: a database error is answered as a failed step and
  // logged, while db::NotFound is answered as something that is gone. The cases need both to show
  // that the two are kept apart.
  common::Error error(common::ErrorKind::kDatabase,
                      fmt::format("column \"criteria\" of table {} is not a list of texts: "
                                  "invalid JSON: not JSON",
                                  table));
  // The context is a field of its own, joined to the message only when the error is logged. The
  // expected log lines call Logged() on the same error, so they hold both parts without spelling
  // them out.
  error.context = std::move(context);
  return error;
}

// Ends in one line break. In score entry Question() follows with two more, which leaves two empty
// lines between the failure and the question; a correction sends this text alone.
std::string NothingSaved(const std::string& name) {
  return "❌ Nothing was saved: something went wrong. Please send the points of " + name +
         " again.\n";
}

// The error form of the criteria listing follows directly, each criterion on a line with two tabs.
// As this is a char array, the cases wrap it in std::string before adding to it.
constexpr char kBadScores[] =
    "❌ Criteria were not added in a correct way. Enter only integer numbers each from a new "
    "line. \nHere is the correct form:\n";

// Shared by score entry, the previous-pupil button and corrections. In each the stage goes back to
// "main" with it, since the old stage names a pupil who can't be found.
constexpr char kEntryLost[] =
    "This score entry can't go on: the class's students have changed since it began. Please use "
    "the template again.";

// The "Return back." under every reply of the dialogue.
InlineKeyboard BackToTemplate(const std::string& id) {
  // Takes the ID as text, because the step before the class is chosen repeats what the teacher
  // typed: "012" has to come back as "012", and a number would turn it into "12".
  return {{{"Return back.", "Manage template with ID " + id}}};
}

// The stage awaiting a pupil's points. Positions count from 0, so AtPupil(1) is
// "AssessmentScores_7000000077_1" and awaits Ben, the second of the three pupils.
std::string AtPupil(std::int64_t position) {
  return "AssessmentScores_" + std::to_string(kAssessment) + "_" + std::to_string(position);
}

// The prefix has to end with its own blank: "Absent pupil " and 1 give "Absent pupil 7000000077
// 1". A button's data holds the same two numbers as the stage, which is how a press can be matched
// with the question awaited.
std::string PupilButton(const std::string& prefix, std::int64_t position) {
  return prefix + std::to_string(kAssessment) + " " + std::to_string(position);
}

// The buttons under the question for the pupil at a position of the assessment.
InlineKeyboard QuestionKeys(std::int64_t position) {
  std::vector<telegram::InlineButton> row;
  // The button carries the position of the question it stands under, not of the pupil it leads to:
  // under Ben's question it says 1 and leads to Ann at 0. At position 0 there is nobody before, so
  // the button is left out.
  if (position > 0) row.push_back({"⬅️ Previous pupil", PupilButton("Previous pupil ", position)});
  row.push_back({"🚫 Absent", PupilButton("Absent pupil ", position)});
  // The way back uses 12, the template ID kept with the assessment, and no longer the "012" typed
  // before it began.
  return {row,
          {{"📋 Who is left", PupilButton("Pupils left ", position)},
           {"📄 Sheet now", PupilButton("Sheet now ", position)}},
          {{"Return back.", "Manage template with ID 12"}}};
}

// The buttons under a correction's replies.
InlineKeyboard CorrectionKeys(std::int64_t position) {
  // The absent button has the same data as the one under a score entry question, so only the stage
  // tells the two dialogues apart. There is no previous pupil here, and the way back is the
  // assessment's card, not the template's.
  return {{{"🚫 Absent", PupilButton("Absent pupil ", position)}},
          {{"Return back", "Assessment " + std::to_string(kAssessment)}}};
}

// The student IDs run from 10 to 12 and the positions from 0 to 2, so they never coincide: code
// that put a student's ID where a position belongs would give a different stage or button.
std::vector<models::Student> Students() {
  std::vector<models::Student> students(3);
  const char* names[] = {"Ann", "Ben", "Cid"};
  for (int i = 0; i < 3; ++i) {
    students[i].ID = 10 + i;
    students[i].Name = names[i];
    students[i].ClassID = 5;
    students[i].UserID = kTeacher;
  }
  return students;
}

// ReadCriteria splits a text such as "Writing 10" into a name and a maximum. Both criteria end at
// 10 points, which the refusals in the cases below rely on, as with "11 is more than its 10
// points".
models::Template Final() {
  models::Template tmpl;
  tmpl.ID = 12;
  tmpl.Name = "Final";
  tmpl.UserID = kTeacher;
  tmpl.Header = {"7", "2", "CHSB"};
  tmpl.Criteria = models::ReadCriteria({"Writing 10", "Speaking 10"});
  return tmpl;
}

// Class 5 of the teacher, with three students, the template and the new
// assessment's ID read.
ClassRead Everything() {
  // Each part is a result of its own that can hold a value or an error. The class choice cases
  // start from this complete read and spoil one part, so the outcome can be put down to that part
  // alone.
  return {.cls = models::Class{5, "7A", 7, kTeacher},
          .students = Students(),
          .tmpl = Final(),
          .assessment_id = kAssessment};
}

// The assessment of template 12 on class 5 that the class choice began.
models::Assessment Begun() {
  // Pupils has to agree with the number of entries in Pupils() below, and the criteria with those
  // of Final(). The date is in year-month-day order, the form the date test compares with the
  // other languages.
  models::Assessment assessment;
  assessment.ID = kAssessment;
  assessment.UserID = kTeacher;
  assessment.ClassID = 5;
  assessment.ClassName = "7A";
  assessment.TemplateID = 12;
  assessment.TemplateName = "Final";
  assessment.Header = {"7", "2", "CHSB"};
  assessment.Criteria = models::ReadCriteria({"Writing 10", "Speaking 10"});
  assessment.Date = "2025-03-14";
  assessment.Pupils = 3;
  return assessment;
}

// Each entry holds position, name, points and absence. Empty points together with false mean that
// no answer is saved yet; an absent pupil has empty points too, but true.
std::vector<models::Pupil> Pupils() {
  return {{0, "Ann", {}, false}, {1, "Ben", {}, false}, {2, "Cid", {}, false}};
}

AssessmentRead Read() { return {.assessment = Begun(), .pupils = Pupils()}; }

// The same with what is saved for the pupil at a position.
AssessmentRead Saved(std::int64_t position, models::Points points, bool absent = false) {
  // Works on a fresh read, so cases can't affect each other. Points left as std::nullopt with
  // absent set to true give a pupil marked absent. The position must be one of the three pupils,
  // as the index is not checked.
  AssessmentRead read = Read();
  auto& pupil = (*read.pupils)[static_cast<std::size_t>(position)];
  pupil.Points = std::move(points);
  pupil.Absent = absent;
  return read;
}

// The same once the pupils before a position have their points: score entry
// has reached it in class order.
AssessmentRead Reached(std::int64_t position, AssessmentRead read = Read()) {
  // Fills the positions below the given one and leaves that pupil as the read had them: Reached(1,
  // Saved(1, {1, 1})) gives Ann 5, 5 and keeps Ben's 1, 1. The progress count depends on this,
  // since "2 of 3" after Ben's answer includes Ann.
  for (std::int64_t i = 0; i < position; ++i) {
    (*read.pupils)[static_cast<std::size_t>(i)].Points = std::vector<std::int64_t>{5, 5};
  }
  return read;
}

// The flag is the one part that varies: true when the last pupil's answer ends score entry, false
// when the sheet comes from a correction or from a press on a kept assessment.
handlers::DeliverSheet Sheet(bool templates_after) {
  return {.assessment_id = kAssessment,
          .template_id = 12,
          .class_id = 5,
          .class_name = "7A",
          .template_name = "Final",
          .students = 3,
          .templates_after = templates_after};
}

TEST(ClassChoice, NumbersClassesByPositionAndShowsTheirIDs) {
  // The IDs 3, 15 and 40 are not consecutive, so after the first line's 1 and 3 a position printed
  // in place of an ID, or the reverse, can't go unnoticed. The last class has dots and a dash in
  // its name and must be shown unchanged.
  std::vector<models::Class> classes = {{3, "7B", 7, 1}, {15, "7A", 7, 1}, {40, "11.01-E1", 11, 1}};
  EXPECT_EQ(Render(handlers::ClassChoiceText(classes)),
            "-- Enter the class ID you want to use the template with -- \n\n"
            "\t\t1) Name: 7B - Grade: 7 - ID: 3\n"
            "\t\t2) Name: 7A - Grade: 7 - ID: 15\n"
            "\t\t3) Name: 11.01-E1 - Grade: 11 - ID: 40\n");
  // Without classes the heading stays and one line takes the place of the list. The expected text
  // has no line break at its end here, unlike a list, whose every line ends in one.
  EXPECT_EQ(Render(handlers::ClassChoiceText({})),
            "-- Enter the class ID you want to use the template with -- \n\n"
            "\t\tYou don't have classes. Go to Classes to add a new class.");
}

TEST(CriteriaListing, HasAPromptFormAndAnErrorForm) {
  // The second criterion starts with a blank, and both forms must keep it: the listing shows the
  // text as stored, whereas PointOutOfRange names a criterion without the blanks around it.
  auto criteria = models::ReadCriteria({"Writing 10", " Speaking 10"});
  EXPECT_EQ(Render(handlers::CriteriaListing(criteria, false)),
            "\n\tCriteria:\n\t\tWriting 10\n\t\t Speaking 10\n");
  EXPECT_EQ(Render(handlers::CriteriaListing(criteria, true)),
            "\t\tWriting 10\n\t\t Speaking 10\n");
  // With no criteria the prompt form is its heading alone.
  EXPECT_EQ(Render(handlers::CriteriaListing({}, false)), "\n\tCriteria:\n");
}

TEST(ReturnKeyboard, LeadsBackToTheTemplateCardWithTheIDAsTyped) {
  EXPECT_EQ(
      handlers::RenderKeyboard(Language::kEnglish, handlers::UseTemplateReturnKeyboard("012")),
      BackToTemplate("012"));
}

// Two forms of points are accepted. One number a line is strict, with no blanks around a number.
// For two or more criteria, one line may hold them all, parted by blanks, tabs or a comma with a
// blank after it: "8, 9,  10" gives 8, 9, 10, but "3,5" is refused, as it may be a decimal. The
// two forms don't mix, and the count must match. An absent word has to be the whole answer, apart
// from blanks around it, in either case of letters.
TEST(ReadScoreAnswer, TakesOneWholeNumberPerCriterionOrAWordForAbsent) {
  using Kind = ScoreAnswer::Kind;
  struct {
    const char* what;
    std::string text;
    // Zero stands for criteria that are unknown. No count of numbers can match then, so points are
    // refused, while an absent word is still recognised because it needs no count.
    std::size_t criteria;
    Kind kind;
    // Empty for a refused answer and for an absent one. An absent pupil therefore differs from one
    // with zero points by the kind, and "0" for one criterion gives kPoints with {0}.
    std::vector<std::int64_t> points;
  } cases[] = {
      {"one a line", "8\n9", 2, Kind::kPoints, {8, 9}},
      {"on one line", "8 9", 2, Kind::kPoints, {8, 9}},
      {"on one line, blanks and tabs between and around", " 8 \t 9\t", 2, Kind::kPoints, {8, 9}},
      {"a row copied with commas", "8, 9,  10", 3, Kind::kPoints, {8, 9, 10}},
      {"a decimal comma", "3,5", 2, Kind::kRefused, {}},
      {"a comma with no blank after", "8,9 10", 2, Kind::kRefused, {}},
      {"a comma alone", "8 , 9", 2, Kind::kRefused, {}},
      {"a comma at the end", "8 9,", 2, Kind::kRefused, {}},
      {"on one line, too few", "8 9", 3, Kind::kRefused, {}},
      {"on one line, too many", "8 9 10", 2, Kind::kRefused, {}},
      {"a number alone keeps the strict form", "8 ", 1, Kind::kRefused, {}},
      {"blanks inside lines of several", "8 9\n10", 3, Kind::kRefused, {}},
      {"a decimal point on one line", "8.5 9", 2, Kind::kRefused, {}},
      {"signs and the widest numbers",
       "+7\n-9223372036854775808\n9223372036854775807",
       3,
       Kind::kPoints,
       {7, INT64_MIN, INT64_MAX}},
      {"zero for one criterion", "0", 1, Kind::kPoints, {0}},
      {"too few lines", "8", 2, Kind::kRefused, {}},
      {"too many lines", "8\n9\n10", 2, Kind::kRefused, {}},
      {"a word", "8\nnine", 2, Kind::kRefused, {}},
      {"a blank line", "8\n\n9", 2, Kind::kRefused, {}},
      {"a padded number", " 8\n9", 2, Kind::kRefused, {}},
      {"a fraction", "8.5\n9", 2, Kind::kRefused, {}},
      {"past 64 bits", "9223372036854775808\n9", 2, Kind::kRefused, {}},
      {"nothing", "", 2, Kind::kRefused, {}},
      {"points when the criteria are unknown", "8", 0, Kind::kRefused, {}},
      {"a dash", "-", 2, Kind::kAbsent, {}},
      {"a dash with blanks around", " -\n", 2, Kind::kAbsent, {}},
      {"a dash for one criterion is not minus nothing", "-", 1, Kind::kAbsent, {}},
      {"a dash when the criteria are unknown", "-", 0, Kind::kAbsent, {}},
      {"abs", "abs", 2, Kind::kAbsent, {}},
      {"absent", "absent", 2, Kind::kAbsent, {}},
      {"capitals", "ABS", 2, Kind::kAbsent, {}},
      {"mixed case with blanks", "\tAbSeNt ", 2, Kind::kAbsent, {}},
      {"two dashes", "--", 2, Kind::kRefused, {}},
      {"a dash and a number", "-\n9", 2, Kind::kRefused, {}},
      {"a longer word", "absentee", 2, Kind::kRefused, {}},
      {"a shorter word", "ab", 2, Kind::kRefused, {}},
      {"both words", "abs absent", 2, Kind::kRefused, {}},
      {"a word per line", "abs\nabs", 2, Kind::kRefused, {}},
      {"Russian н", "н", 2, Kind::kAbsent, {}},
      {"Russian Н in capitals", "Н", 2, Kind::kAbsent, {}},
      {"Russian ОТС in capitals", " ОТС\n", 2, Kind::kAbsent, {}},
      {"Russian Отсутствует", "Отсутствует", 2, Kind::kAbsent, {}},
      {"Kazakh жоқ", "жоқ", 2, Kind::kAbsent, {}},
      {"Kazakh ЖОҚ in capitals, a Kazakh letter among them", "ЖОҚ", 2, Kind::kAbsent, {}},
      {"Kazakh Келмеді", "Келмеді", 2, Kind::kAbsent, {}},
      {"Kazakh КЕЛМЕДІ, with the capital І", "КЕЛМЕДІ", 2, Kind::kAbsent, {}},
      {"a Russian word that is no absent word", "нет-нет", 2, Kind::kRefused, {}},
      {"a Cyrillic look-alike of a number", "З", 1, Kind::kRefused, {}},
  };
  // The points are compared for refused answers as well, so a reader that left its partial work
  // behind would fail: "8\nnine" has to give no points, not {8}.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreAnswer answer = handlers::ReadScoreAnswer(c.text, c.criteria);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.points, c.points);
  }
}

// Criteria and points are matched by position, and the check stops at the first fault: for 11 and
// -1 against "Writing 10" and "Grammar 5", Writing is named and Grammar's -1 is not. A maximum
// that is missing, zero or negative sets no upper bound, so "Old -3" takes 7, but zero stays the
// lower bound for every criterion.
TEST(PointOutOfRange, NamesTheFirstPointOutsideZeroToItsMaximum) {
  struct {
    const char* what;
    std::vector<std::string> criteria;
    std::vector<std::int64_t> points;
    std::string refusal;  // empty: every point fits
  } cases[] = {
      {"the bounds themselves", {"Writing 10", " Grammar 5 "}, {10, 0}, ""},
      {"above", {"Writing 10", " Grammar 5 "}, {10, 6}, "❌ Grammar: 6 is more than its 5 points."},
      {"the first fault is named",
       {"Writing 10", "Grammar 5"},
       {11, -1},
       "❌ Writing: 11 is more than its 10 points."},
      {"below zero", {"Writing 10", "Grammar 5"}, {0, -1}, "❌ Grammar: -1 is less than 0."},
      {"one point", {"Essay 1"}, {2}, "❌ Essay: 2 is more than its 1 point."},
      {"a maximum kept from before the check takes any point from 0",
       {"Essay 0", "Notes", "Old -3"},
       {INT64_MAX, 5, 7},
       ""},
      {"but never one below 0", {"Essay 0"}, {-1}, "❌ Essay: -1 is less than 0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty result means that every point fits. Otherwise it holds one phrase without the cross
    // in front, which the test adds so that the expected texts read as the teacher sees them in
    // the dialogue.
    auto refusal = handlers::PointOutOfRange(models::ReadCriteria(c.criteria), c.points);
    EXPECT_EQ(refusal ? "❌ " + Render({*refusal}) : "", c.refusal);
  }
}

// Saved points are shown as they are, with no range check: -9 is printed although a new answer
// could not store it. The value 9007199254740993 is 2^53 + 1, which a double can't hold exactly,
// so a detour through floating point would change its last digit.
TEST(ScoresQuestion, ShowsWhatIsSavedForThePupilAlready) {
  struct {
    const char* what;
    models::Pupil pupil;
    std::string text;
  } cases[] = {
      {"nothing saved", {0, "Ann", {}, false}, Question("Ann")},
      {"points",
       {0, "Ann", std::vector<std::int64_t>{8, -9}, false},
       Question("Ann") + "\nSaved now: 8, -9"},
      {"absent", {0, "Ann", {}, true}, Question("Ann") + "\nSaved now: absent"},
      {"the widest numbers",
       {0, "Ann", std::vector<std::int64_t>{INT64_MAX, INT64_MIN, 9007199254740993}, false},
       Question("Ann") +
           "\nSaved now: 9223372036854775807, -9223372036854775808, 9007199254740993"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Render(handlers::ScoresQuestion(c.pupil)), c.text);
  }
}

TEST(QuestionKeyboard, OffersThePreviousPupilFromTheSecondAndAbsentAlways) {
  // Position 0 is the one case without a previous pupil; 1 is the first with the button, and 2
  // shows that the last pupil's question has no special keyboard.
  for (std::int64_t position : {0, 1, 2}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(handlers::RenderKeyboard(
                  Language::kEnglish, handlers::QuestionKeyboard({kAssessment, position}, Begun())),
              QuestionKeys(position));
  }
  // Earlier points of an unknown template go back to their assessment's card.
  models::Assessment earlier = Begun();
  // An assessment without a template ID has no template card to return to. The rest of the
  // assessment stays the same, so that only the last row of buttons may differ.
  earlier.TemplateID.reset();
  InlineKeyboard keys = QuestionKeys(0);
  // Replaces the last row and keeps the ones above, which fixes that the absent, who-is-left and
  // sheet buttons don't depend on the template.
  keys.back() = {{"Return back.", "Assessment " + std::to_string(kAssessment)}};
  EXPECT_EQ(handlers::RenderKeyboard(Language::kEnglish,
                                     handlers::QuestionKeyboard({kAssessment, 0}, earlier)),
            keys);
}

// The typed "012" goes unchanged into the stage, the class buttons and the way back. A class
// button holds the template's ID and then the class's, as in "Class for template 012 -4", so a
// press says as much as a typed answer; the negative ID shows that the sign survives.
TEST(UseTemplateStepTest, ListsTheClassesToChooseFromAndWaitsForAnIDOnlyWhenThereAreAny) {
  // Serves in three places: when the classes can't be read, when the list can't be sent and when
  // the stage can't be written. It has no keyboard.
  const Sent try_again{
      "Something went wrong. Please try again later.", {}, Format(handlers::kMessageSendFailed)};
  // When the list does not reach the teacher, they are told and leave the dialogue.
  auto listing = [&](std::string text, InlineKeyboard classes = {}) {
    // The class buttons come first, one a row, and the way back goes after them. With no classes
    // it is the only row.
    auto back = BackToTemplate("012");
    classes.insert(classes.end(), back.begin(), back.end());
    // If sending fails, the stage goes to "main" as well. Otherwise the dialogue would go on
    // waiting for a class ID from a teacher who never saw the list.
    return Sent{.text = std::move(text),
                .markup = std::move(classes),
                .if_failed = {try_again},
                .stage_if_failed = "main"};
  };
  constexpr char kHeader[] = "-- Enter the class ID you want to use the template with -- \n\n";
  // In an expected outcome, a stage that is left out means the stage doesn't change. The case
  // without classes relies on this: there is nothing to choose, so no ID may be awaited, and the
  // outcome names no stage.
  struct Case {
    const char* what;
    common::Result<std::vector<models::Class>> classes;
    rendered::Outcome want;
  } cases[] = {
      {"classes to choose from, typed or by a button each",
       std::vector<models::Class>{{3, "7B", 7, kTeacher}, {-4, "11 A", 11, kTeacher}},
       {.stage = "Template_Usage_Enter_Class_ID 012",
        .actions = {Deleted{Format(handlers::kCardDeleteFailed)},
                    listing(std::string(kHeader) + "\t\t1) Name: 7B - Grade: 7 - ID: 3\n" +
                                "\t\t2) Name: 11 A - Grade: 11 - ID: -4\n",
                            {{{"7B - Grade: 7", "Class for template 012 3"}},
                             {{"11 A - Grade: 11", "Class for template 012 -4"}}})},
        .if_write_failed = {{Deleted{Format(handlers::kCardDeleteFailed)}, try_again}},
        .stage_if_write_failed = "main"}},
      {"no class: the stage stays",
       std::vector<models::Class>{},
       {.actions = {Deleted{Format(handlers::kCardDeleteFailed)},
                    listing(std::string(kHeader) +
                            "\t\tYou don't have classes. Go to Classes to add a new class.")},
        .if_write_failed = {{Deleted{Format(handlers::kCardDeleteFailed)}, try_again}},
        .stage_if_write_failed = "main"}},
      {"the classes could not be read",
       common::Fail(ReadFailure("reading the classes")),
       {.stage = "main",
        .actions =
            {Deleted{Format(handlers::kCardDeleteFailed)},
             Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading the classes)"},
             try_again},
        .write_failure_log = kNotLogged}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The request text is all the step has to find the template by; the template itself is not
    // read here, so one that no longer exists only comes to light at the class choice.
    rendered::ExpectOutcome(
        handlers::DecideUseTemplate(Asking(kTeacher, "Use template 012"), c.classes), c.want);
  }
}

TEST(ClassChoiceStepTest, BeginsAnAssessmentOfAnOwnClassWithStudentsAndOtherwiseAsksAgain) {
  // The copies from here on are complete reads with one part replaced. Criteria that can't be read
  // count as an error of the template's read, not as a template with an empty list.
  ClassRead unreadable_criteria = Everything();
  unreadable_criteria.tmpl = common::Fail(Malformed("templates", "reading a template"));
  ClassRead template_gone = Everything();
  // A template that is gone ends the dialogue and sets the stage to "main", since another try
  // can't succeed. One that could not be read, as in the next copy, leaves the stage alone so that
  // the same class ID can be sent again. The store's own text for the missing template doesn't
  // appear in the reply.
  template_gone.tmpl = common::Fail(db::NotFound(db::MissingTemplateText(7)));
  ClassRead unread_template = Everything();
  unread_template.tmpl = common::Fail(ReadFailure("reading a template"));
  ClassRead no_id = Everything();
  no_id.assessment_id = common::Fail(ReadFailure("taking an assessment ID"));
  ClassRead no_students = Everything();
  // An empty list and a failed read of the students get the same reply, but only the failure is
  // logged. Without the log line the two would look alike to a maintainer too.
  no_students.students = std::vector<models::Student>{};
  ClassRead unread_students = Everything();
  unread_students.students = common::Fail(ReadFailure("reading the students of a class"));
  // The class ID is repeated as typed, "05", although the class found has the ID 5.
  const std::string no_students_text =
      "There are no students in the class. \nGo to Classes -> Class with ID 05 -> Add Students";
  // Used when the transaction fails. The assessment, its pupils and the stage are written
  // together, so a failure leaves none of them behind and the teacher can send the class ID once
  // more.
  const std::vector<rendered::Done> begin_failed = {
      Sent{"Something went wrong. Please try again.", BackToTemplate("012"), kNotLogged}};
  struct Case {
    const char* what;
    std::string text;
    // An empty models::Class in cls means that the teacher has no class with that ID, which is
    // answered by asking for a valid one. An error in cls is a failed read instead and gets the
    // general reply with a log line.
    ClassRead read;
    rendered::Outcome want;
  } cases[] = {
      {"an own class with students: its students become the pupils, in one transaction with the "
       "stage",
       "05",
       Everything(),
       {.writes = {db::CreateAssessment(kTeacher, kAssessment, 5, 12),
                   db::AddPupils(kTeacher, kAssessment, 5)},
        .stage = AtPupil(0),
        .actions = {Sent{"\n\tCriteria:\n\t\tWriting 10\n\t\tSpeaking 10\n" + Question("Ann"),
                         QuestionKeys(0)}},
        .if_write_failed = begin_failed}},
      {"criteria that cannot be read begin nothing: the step's failure, logged",
       "05",
       unreadable_criteria,
       {.actions = {Sent{"Something went wrong. Please try again.", BackToTemplate("012"),
                         kNotLogged},
                    Logged{Malformed("templates", "reading a template").Logged()}}}},
      {"not an integer",
       "5 ",
       Everything(),
       {.actions = {Sent{"Please enter a correct class ID. Try again.", BackToTemplate("012")}}}},
      {"no such class of the teacher's",
       "+5",
       {.cls = models::Class{}},
       {.actions = {Sent{"Class with ID +5 doesn't exist. Please enter a valid ID.",
                         BackToTemplate("012")}}}},
      {"the class could not be read",
       "05",
       {.cls = common::Fail(ReadFailure("reading a class"))},
       {.actions =
            {Sent{"Something went wrong. Please try again.", BackToTemplate("012"), kNotLogged},
             Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading a class)"}}}},
      {"a class without students",
       "05",
       no_students,
       {.actions = {Sent{no_students_text, BackToTemplate("012")}}}},
      {"the students could not be read",
       "05",
       unread_students,
       {.actions = {Sent{no_students_text, BackToTemplate("012"), kNotLogged},
                    Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading the "
                           "students of a class)"}}}},
      {"the template was deleted meanwhile",
       "05",
       template_gone,
       {.stage = "main",
        .actions = {Sent{"This template doesn't exist any more. Please choose a template again.",
                         InlineKeyboard{{{"Return back", "Return to templates."}}}}},
        .write_failure_log = kNotLogged}},
      {"the template could not be read",
       "05",
       unread_template,
       {.actions =
            {Sent{"Something went wrong. Please try again.", BackToTemplate("012"), kNotLogged},
             Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading a template)"}}}},
      {"no ID for the assessment",
       "05",
       no_id,
       {.actions = {Sent{"Something went wrong. Please try again.", BackToTemplate("012"),
                         kNotLogged},
                    Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while taking an "
                           "assessment ID)"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stage supplies the template's ID as typed and the text supplies the class's. The writes
    // take numbers: "05" with "012" becomes CreateAssessment with 5 and 12. The text must be a
    // whole integer, so "5 " is refused for its blank while "+5" is looked up.
    rendered::ExpectOutcome(
        handlers::DecideClassChoice(Asking(kTeacher, c.text, "Template_Usage_Enter_Class_ID 012"),
                                    c.read),
        c.want);
  }
}

// One accepted answer leads to a write, a new stage and a message that confirms this pupil and
// asks about the next one without an answer. When Ann is answered at position 0 and Ben has points
// already, two of three are done and the stage moves from 0 to 2, to Cid. When nobody is left, the
// stage becomes "main" and the sheet is delivered in place of a question.
TEST(ScoresStepTest, StoresAPupilsAnswerAndMovesOnInOneTransactionNamingWhoseItWas) {
  // Nothing stored and the stage unmoved: the same pupil is asked again.
  auto nothing_saved = [](std::int64_t position, const std::string& name,
                          const std::string& saved = "") {
    // The fallback asks with what was saved before this answer, because the new points were not
    // stored. For Ben with 1, 1 saved and 7, 0 sent, it shows "Saved now: 1, 1".
    return std::vector<rendered::Done>{
        Sent{NothingSaved(name) + Question(name) + saved, QuestionKeys(position)}};
  };
  // The position is used for the stage alone; the expected writes, stage and keyboards name theirs
  // outright. A case with no writes and no stage expects a refusal that leaves the dialogue where
  // it is, with the same pupil still awaited.
  struct Case {
    const char* what;
    std::int64_t position;
    std::string text;
    AssessmentRead read;
    rendered::Outcome want;
  } cases[] = {
      {"points of the first pupil",
       0,
       "8\n9",
       Read(),
       {.writes = {db::SetPupilPoints(kTeacher, kAssessment, 0, {8, 9})},
        .stage = AtPupil(1),
        .actions = {Sent{"\n\t✅ Ann: saved (1 of 3). Next. \n\n" + Question("Ben"),
                         QuestionKeys(1)}},
        .if_write_failed = nothing_saved(0, "Ann")}},
      {"on one line, with a sign, over points saved before",
       1,
       " +7\t0 ",
       Reached(1, Saved(1, std::vector<std::int64_t>{1, 1})),
       {.writes = {db::SetPupilPoints(kTeacher, kAssessment, 1, {7, 0})},
        .stage = AtPupil(2),
        .actions = {Sent{"\n\t✅ Ben: saved (2 of 3). Next. \n\n" + Question("Cid"),
                         QuestionKeys(2)}},
        .if_write_failed = nothing_saved(1, "Ben", "\nSaved now: 1, 1")}},
      {"a pupil who has points already is skipped",
       0,
       "8\n9",
       Saved(1, std::vector<std::int64_t>{1, 2}),
       {.writes = {db::SetPupilPoints(kTeacher, kAssessment, 0, {8, 9})},
        .stage = AtPupil(2),
        .actions = {Sent{"\n\t✅ Ann: saved (2 of 3). Next. \n\n" + Question("Cid"),
                         QuestionKeys(2)}},
        .if_write_failed = nothing_saved(0, "Ann")}},
      {"a point above its maximum: nothing stored, the same pupil asked again",
       1,
       "10, 11",
       Saved(1, std::vector<std::int64_t>{1, 1}),
       {.actions = {Sent{
            "❌ Speaking: 11 is more than its 10 points." + Question("Ben") + "\nSaved now: 1, 1",
            QuestionKeys(1)}}}},
      {"a point below zero",
       0,
       "-1\n-9223372036854775808",
       Read(),
       {.actions = {Sent{"❌ Writing: -1 is less than 0." + Question("Ann"), QuestionKeys(0)}}}},
      {"the last pupil: the sheet follows",
       2,
       "10\n0",
       Reached(2),
       {.writes = {db::SetPupilPoints(kTeacher, kAssessment, 2, {10, 0})},
        .stage = "main",
        .actions = {Sheet(/*templates_after=*/true)},
        .if_write_failed = nothing_saved(2, "Cid")}},
      {"the last pupil absent: the sheet follows",
       2,
       "-",
       Reached(2),
       {.writes = {db::SetPupilAbsent(kTeacher, kAssessment, 2)},
        .stage = "main",
        .actions = {Sheet(/*templates_after=*/true)},
        .if_write_failed = nothing_saved(2, "Cid")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(
        handlers::DecideScores(Asking(kTeacher, c.text, AtPupil(c.position)), c.read), c.want);
  }
}

TEST(ScoresStepTest, AnAbsentWordOrTheButtonMarksThePupilAbsentNotZero) {
  // The absence is a write of its own kind, not points of zero, and the confirmation says "absent"
  // where points would say "saved". Ben still counts as done, which makes it "2 of 3" and moves
  // the entry on to Cid.
  const rendered::Outcome want{
      .writes = {db::SetPupilAbsent(kTeacher, kAssessment, 1)},
      .stage = AtPupil(2),
      .actions = {Sent{"\n\t✅ Ben: absent (2 of 3). Next. \n\n" + Question("Cid"),
                       QuestionKeys(2)}},
      .if_write_failed = {{Sent{NothingSaved("Ben") + Question("Ben"), QuestionKeys(1)}}}};
  // All of these must give exactly the same outcome, whatever their letter case and the blanks or
  // line breaks around them.
  for (const char* word : {"-", " - ", "abs", "ABS", "Absent", "aBsEnT\n"}) {
    SCOPED_TRACE(word);
    rendered::ExpectOutcome(handlers::DecideScores(Asking(kTeacher, word, AtPupil(1)), Reached(1)),
                            want);
  }
}

TEST(ScoresStepTest, AnAnswerThatIsNotOnePointPerCriterionAsksTheSamePupilAgain) {
  // A malformed answer gets the criteria as a model to follow instead of the question with the
  // pupil's name. That differs from a well-formed point out of range, which names the fault and
  // repeats the question.
  const Sent ask_again{std::string(kBadScores) + "\t\tWriting 10\n\t\tSpeaking 10\n",
                       QuestionKeys(1)};
  for (const char* text :
       {"8", "8\n9\n10", "8\nnine", "8\n\n9", " 8\n9", "8,9", "", "abs\n9", "--", "8\n9 10 11"}) {
    SCOPED_TRACE(text);
    rendered::ExpectOutcome(handlers::DecideScores(Asking(kTeacher, text, AtPupil(1)), Read()),
                            {.actions = {ask_again}});
  }
  // Criteria that cannot be read take neither points nor an absence: the
  // step's failure, logged.
  AssessmentRead unreadable{.assessment =
                                common::Fail(Malformed("assessments", "reading an assessment"))};
  // The dash matters here because ReadScoreAnswer accepts it even when the number of criteria is
  // unknown. The failed read has to be dealt with before the answer is acted on, or an absence
  // would be written for an assessment that could not be read.
  for (const char* text : {"8\n9", "-"}) {
    SCOPED_TRACE(text);
    rendered::ExpectOutcome(
        handlers::DecideScores(Asking(kTeacher, text, AtPupil(1)), unreadable),
        {.actions = {Sent{"Something went wrong. Please try again.", {}, kNotLogged},
                     Logged{Malformed("assessments", "reading an assessment").Logged()}}});
  }
}

TEST(ScoresStepTest, AStageThatNamesNoPupilOfTheTeachersAssessmentEndsTheEntry) {
  // The outcome for a stage that can't lead to a pupil: the entry ends. A read that merely failed,
  // below, leaves the stage as it is, so the teacher may send the same points again.
  const rendered::Outcome lost{
      .stage = "main", .actions = {Sent{kEntryLost}}, .write_failure_log = kNotLogged};
  const rendered::Outcome read_failed{
      .actions = {Sent{"Something went wrong. Please try again.", {}, kNotLogged},
                  Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading an "
                         "assessment)"}}};
  // The assessment and its pupils are separate results. This copy has a good assessment and failed
  // pupils, and it must end like a failure of the assessment itself, not like an entry that is
  // lost.
  AssessmentRead unread_pupils = Read();
  unread_pupils.pupils = common::Fail(ReadFailure("reading an assessment"));
  struct Case {
    const char* what;
    std::string stage;
    AssessmentRead read;
    rendered::Outcome want;
  } cases[] = {
      // The store reads another teacher's assessment as one that does not exist.
      {"an assessment that is not the teacher's",
       AtPupil(0),
       {.assessment = common::Fail(db::NotFound("no assessment"))},
       lost},
      {"a position past its pupils", AtPupil(3), Read(), lost},
      {"a position before its pupils", AtPupil(-1), Read(), lost},
      {"a stage cut short", "AssessmentScores_" + std::to_string(kAssessment), Read(), lost},
      {"a stage of the older shape", "AddScoresToStudentTemplate_12_5_0_3", Read(), lost},
      {"the assessment could not be read",
       AtPupil(0),
       {.assessment = common::Fail(ReadFailure("reading an assessment"))},
       read_failed},
      {"its pupils could not be read", AtPupil(0), unread_pupils, read_failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The text is a correct answer for two criteria throughout, so the stage or the read must
    // account for the outcome. With three pupils the valid positions are 0 to 2; 3 and -1 are the
    // nearest ones outside.
    rendered::ExpectOutcome(handlers::DecideScores(Asking(kTeacher, "8\n9", c.stage), c.read),
                            c.want);
  }
}

TEST(PreviousPupilStepTest, GoesBackOnePupilShowingWhatIsSavedOnlyFromTheQuestionAwaited) {
  // An empty outcome: no write, no stage, no message. It is expected whenever the button's data
  // and the stage don't name the same assessment and position, because buttons of older questions
  // stay in the chat and could otherwise move the entry.
  const rendered::Outcome nothing{};
  struct Case {
    const char* what;
    // Data and stage are given separately to show that both must agree. "Previous pupil 7000000077
    // 2" works at the stage of position 2 and gives the stage of position 1, but the button for 1
    // does nothing at that same stage.
    std::string data;
    std::string stage;
    AssessmentRead read;
    rendered::Outcome want;
  } cases[] = {
      {"back from the third to the second, who has points",
       PupilButton("Previous pupil ", 2),
       AtPupil(2),
       Saved(1, std::vector<std::int64_t>{8, 9}),
       {.stage = AtPupil(1),
        .actions = {Sent{Question("Ben") + "\nSaved now: 8, 9", QuestionKeys(1)}}}},
      {"back to a pupil marked absent",
       PupilButton("Previous pupil ", 2),
       AtPupil(2),
       Saved(1, std::nullopt, /*absent=*/true),
       {.stage = AtPupil(1),
        .actions = {Sent{Question("Ben") + "\nSaved now: absent", QuestionKeys(1)}}}},
      {"back to the first pupil",
       PupilButton("Previous pupil ", 1),
       AtPupil(1),
       Read(),
       {.stage = AtPupil(0), .actions = {Sent{Question("Ann"), QuestionKeys(0)}}}},
      {"an older question's button", PupilButton("Previous pupil ", 1), AtPupil(2), Read(),
       nothing},
      {"another assessment's button", "Previous pupil " + std::to_string(kAssessment + 1) + " 2",
       AtPupil(2), Read(), nothing},
      {"the first pupil has none before", PupilButton("Previous pupil ", 0), AtPupil(0), Read(),
       nothing},
      {"outside score entry", PupilButton("Previous pupil ", 2), "main", Read(), nothing},
      {"a correction is not score entry", PupilButton("Previous pupil ", 2),
       "CorrectPoints_" + std::to_string(kAssessment) + "_2", Read(), nothing},
      {"forged data", "Previous pupil x 2", AtPupil(2), Read(), nothing},
      {"the assessment is gone",
       PupilButton("Previous pupil ", 2),
       AtPupil(2),
       {.assessment = common::Fail(db::NotFound("no assessment"))},
       {.stage = "main", .actions = {Sent{kEntryLost}}, .write_failure_log = kNotLogged}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Going back writes no points: the earlier answer stays saved and is shown under the question
    // until a new one replaces it.
    rendered::ExpectOutcome(
        handlers::DecidePreviousPupil(Asking(kTeacher, c.data, c.stage), c.read), c.want);
  }
}

TEST(PupilButtonSteps, APressThatIsNotTheQuestionAwaitedDoesNothingAndReadsNothing) {
  // The pool opens no connection: a step that read the store would fail the case.
  auto pool = rendered::Unconnected();
  // These are the whole steps, which take a connection pool and do their own reading, unlike the
  // Decide functions, which are given what was read. The check of the press must therefore come
  // before the read in each step.
  struct {
    const char* what;
    handlers::Step step;
    std::string data;
    std::string stage;
  } cases[] = {
      {"previous, an older question", handlers::PreviousPupil, PupilButton("Previous pupil ", 1),
       AtPupil(2)},
      {"previous, outside score entry", handlers::PreviousPupil, PupilButton("Previous pupil ", 1),
       "main"},
      {"absent, an older question", handlers::AbsentPupil, PupilButton("Absent pupil ", 1),
       AtPupil(2)},
      {"absent, another assessment's correction", handlers::AbsentPupil,
       PupilButton("Absent pupil ", 1), "CorrectPoints_1_1"},
      {"absent, outside score entry", handlers::AbsentPupil, PupilButton("Absent pupil ", 1),
       "main"},
      {"absent, forged data", handlers::AbsentPupil, "Absent pupil 1", AtPupil(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The outcome must be empty in every case. "Absent pupil 1" fails for lack of a second number:
    // the data needs an assessment and a position.
    rendered::ExpectOutcome(c.step(Asking(kTeacher, c.data, c.stage), *pool), {});
  }
}

TEST(EditedDuringEntry, SaysEditsAreNotAppliedAndHowToMendAPupil) {
  // The edited text is a valid answer at a valid stage, so a step that treated it as a new message
  // would store points. Expected instead is a single message, with no write and no change of
  // stage; the unconnected pool shows that nothing is read either.
  auto pool = rendered::Unconnected();
  rendered::ExpectOutcome(
      handlers::EditedDuringEntry(Asking(kTeacher, "8\n9", AtPupil(1)), *pool),
      {.actions = {Sent{"✏️ An edited message is not applied. Please send the points again as a "
                        "new message; \"⬅️ Previous pupil\" goes back to the pupil before. The "
                        "points of a mark sheet already sent are corrected under \"📐 "
                        "Templates\" → \"🗂 Assessments\"."}}});
}

// A correction deals with one pupil and then ends: the stage goes to "main" and the sheet follows,
// with no next pupil even if others have no points yet. It reads answers and checks ranges by the
// same rules as score entry, but starts from its own stage.
TEST(CorrectionStepTest, StoresOnePupilsCorrectedAnswerAndSendsTheCorrectedSheet) {
  const std::string at_ben = "CorrectPoints_" + std::to_string(kAssessment) + "_1";
  // Only the failure is sent, without the question after it as in score entry. The stage is
  // unchanged, so Ben's points can be sent again at once.
  const std::vector<rendered::Done> nothing_saved = {Sent{NothingSaved("Ben"), CorrectionKeys(1)}};
  const rendered::Outcome lost{
      .stage = "main", .actions = {Sent{kEntryLost}}, .write_failure_log = kNotLogged};
  // The confirmation goes before the sheet in the expected actions, and it says whether points
  // were corrected or the pupil was marked absent. For a point out of range the expected text is
  // built with CorrectionQuestion, so that case fixes the refusal in front of the question, not
  // the question's own wording.
  struct Case {
    const char* what;
    std::string stage;
    std::string text;
    AssessmentRead read;
    rendered::Outcome want;
  } cases[] = {
      {"points replace those saved",
       at_ben,
       "8\n9",
       Saved(1, std::vector<std::int64_t>{1, 1}),
       {.writes = {db::SetPupilPoints(kTeacher, kAssessment, 1, {8, 9})},
        .stage = "main",
        .actions = {Sent{"✅ Ben: corrected. Here is the corrected mark sheet."},
                    Sheet(/*templates_after=*/false)},
        .if_write_failed = nothing_saved}},
      {"an absent word",
       at_ben,
       "Abs",
       Saved(1, std::vector<std::int64_t>{1, 1}),
       {.writes = {db::SetPupilAbsent(kTeacher, kAssessment, 1)},
        .stage = "main",
        .actions = {Sent{"✅ Ben: marked absent. Here is the corrected mark sheet."},
                    Sheet(/*templates_after=*/false)},
        .if_write_failed = nothing_saved}},
      {"not one point per criterion",
       at_ben,
       "8",
       Read(),
       {.actions = {Sent{std::string(kBadScores) + "\t\tWriting 10\n\t\tSpeaking 10\n",
                         CorrectionKeys(1)}}}},
      {"a point above its maximum: nothing stored, the question again",
       at_ben,
       "8 11",
       Saved(1, std::vector<std::int64_t>{1, 1}),
       {.actions = {Sent{"❌ Speaking: 11 is more than its 10 points." +
                             Render(handlers::CorrectionQuestion(
                                        Begun(), {1, "Ben", std::vector<std::int64_t>{1, 1}, false},
                                        {kAssessment, 1})
                                        .text),
                         CorrectionKeys(1)}}}},
      {"an assessment that is not the teacher's",
       at_ben,
       "8\n9",
       {.assessment = common::Fail(db::NotFound("no assessment"))},
       lost},
      {"a position past its pupils", "CorrectPoints_" + std::to_string(kAssessment) + "_3", "8\n9",
       Read(), lost},
      {"a stage cut short", "CorrectPoints_" + std::to_string(kAssessment), "8\n9", Read(), lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(handlers::DecideCorrection(Asking(kTeacher, c.text, c.stage), c.read),
                            c.want);
  }
}

// A press of a kept assessment's button: the same answer to a failed read
// for every press, then the press's own decision alone.
TEST(AssessmentPressTest, EveryPressSharesTheAnswerToAFailedReadAndThenDecidesAlone) {
  const std::string id = std::to_string(kAssessment);
  // Here the log line comes before the message, the reverse of the order in score entry, and the
  // stage is left alone. The message has no keyboard.
  const rendered::Outcome read_failed{
      .actions = {Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading an "
                         "assessment)"},
                  Sent{"Something went wrong. Please try again later."}}};
  AssessmentRead unread_pupils = Read();
  unread_pupils.pupils = common::Fail(ReadFailure("reading an assessment"));
  struct {
    const char* what;
    std::string data;
    // All the decisions have one signature, taking the request, the assessment and its pupils, so
    // DecideOnAssessment can deal with the failed reads once and hand over to any of them.
    handlers::AssessmentDecision decide;
  } presses[] = {
      {"the card", "Assessment " + id, handlers::DecideOpenAssessment},
      {"the mark sheet", "Sheet of assessment " + id, handlers::DecideAssessmentSheet},
      {"the pupils to correct", "Correct assessment " + id, handlers::DecideChoosePupilToCorrect},
      {"a pupil to correct", PupilButton("Correct pupil ", 1), handlers::DecideCorrectPupil},
      {"continue", "Continue assessment " + id, handlers::DecideContinueAssessment},
      {"delete", "Delete assessment " + id, handlers::DecideConfirmAssessmentDeletion},
      {"yes, delete", "Confirm deleting assessment " + id, handlers::DecideDeleteAssessment},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(press.what);
    auto request = Asking(kTeacher, press.data);
    // The store reads another teacher's assessment, or one deleted, as none:
    // such a press gets nothing.
    rendered::ExpectOutcome(
        handlers::DecideOnAssessment(request, {.assessment = common::Fail(db::NotFound("no row"))},
                                     press.decide),
        {});
    rendered::ExpectOutcome(
        handlers::DecideOnAssessment(
            request, {.assessment = common::Fail(ReadFailure("reading an assessment"))},
            press.decide),
        read_failed);
    // With the pupils unread the decision must not run, even though the assessment is there: it
    // takes plain pupils and has no way to see that their read failed.
    rendered::ExpectOutcome(handlers::DecideOnAssessment(request, unread_pupils, press.decide),
                            read_failed);
    // Compares the shared step with a direct call on the same values, so this shows that nothing
    // is added or dropped on the way. What each decision should answer is left to the table of
    // cases further down.
    EXPECT_EQ(handlers::DecideOnAssessment(request, Read(), press.decide),
              press.decide(request, Begun(), Pupils()));
  }
}

// A kept assessment's day reads as the teacher's language writes dates: in its
// line and button of the list, on its card and in the question before it goes.
TEST(AssessmentScreens, ShowTheDayAsTheTeachersLanguageWritesDates) {
  // The other form is searched for as well, because a text that held the stored date beside the
  // translated one would pass a check for the right form alone.
  const struct {
    Language language;
    std::string shown;
    std::string not_shown;
  } cases[] = {
      {Language::kEnglish, "2025-03-14", "14.03.2025"},
      {Language::kRussian, "14.03.2025", "2025-03-14"},
      {Language::kKazakh, "14.03.2025", "2025-03-14"},
  };
  // A reply is made once and holds no language; it is chosen at rendering. The same three replies
  // can therefore be rendered for each language in the loop.
  const handlers::Reply list = handlers::AssessmentsScreen({Begun()});
  const handlers::Reply card = handlers::AssessmentCard(Begun(), Pupils());
  handlers::Outcome deleting = handlers::DecideConfirmAssessmentDeletion(
      Asking(kTeacher, "Delete assessment " + std::to_string(kAssessment)), Begun(), Pupils());
  // These two checks stop the test when they fail, since the lines after them index the second
  // action and take a Send out of it. The question is sent after another action, so it is at index
  // 1.
  ASSERT_EQ(deleting.actions.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<handlers::Send>(deleting.actions[1]));
  // A reference into the outcome above, which has to stay alive and unchanged while the loop uses
  // it.
  const handlers::Reply& question = std::get<handlers::Send>(deleting.actions[1]).reply;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(handlers::LanguageCode(c.language)));
    for (const handlers::Reply* reply : {&list, &card, &question}) {
      std::string text = handlers::Render(c.language, reply->text);
      EXPECT_NE(text.find(c.shown), std::string::npos) << text;
      EXPECT_EQ(text.find(c.not_shown), std::string::npos) << text;
    }
    // The keyboard is rendered anew for each language, as the button of the list has the date in
    // its label too. The check that there are rows comes before the first one is read.
    auto buttons =
        handlers::RenderKeyboard(c.language, std::get<handlers::InlineRows>(list.keyboard));
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(buttons[0][0].text, "7A - Final - " + c.shown);
  }
}

TEST(AssessmentPressTest, EachPressOfAnAssessmentDecidesFromItsPupils) {
  const std::string id = std::to_string(kAssessment);
  const std::string criteria = "\n\tCriteria:\n\t\tWriting 10\n\t\tSpeaking 10\n";
  models::Assessment earlier = Begun();
  // Points without a known template can be neither continued nor corrected here: both presses give
  // an empty outcome, even though their pupils have no points and would otherwise be the next to
  // ask.
  earlier.TemplateID = std::nullopt;
  // Two states of progress. With only Ann done, the first pupil without an answer is Ben, so
  // continuing goes to position 1. In the second state Ben has no points but is absent, which
  // counts as an answer, so nobody is left and continuing does nothing.
  std::vector<models::Pupil> ann_done = Pupils();
  ann_done[0].Points = std::vector<std::int64_t>{1, 1};
  std::vector<models::Pupil> all_done = ann_done;
  all_done[1].Absent = true;
  all_done[2].Points = std::vector<std::int64_t>{2, 2};
  struct {
    const char* what;
    std::string data;
    handlers::AssessmentDecision decide;
    models::Assessment assessment;
    std::vector<models::Pupil> pupils;
    // An outcome left empty means the press is ignored in silence, without even deleting the
    // message it came from. Presses that do lead somewhere remove that message first and then send
    // the next screen.
    rendered::Outcome want;
  } cases[] = {
      {"the mark sheet",
       "Sheet of assessment " + id,
       handlers::DecideAssessmentSheet,
       Begun(),
       Pupils(),
       {.actions = {Deleted{Format(handlers::kDeleteFailed)}, Sheet(/*templates_after=*/false)}}},
      {"continue at the first pupil without points",
       "Continue assessment " + id,
       handlers::DecideContinueAssessment,
       Begun(),
       ann_done,
       {.stage = AtPupil(1),
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{criteria + Question("Ben"), QuestionKeys(1)}}}},
      {"continue when every pupil is done",
       "Continue assessment " + id,
       handlers::DecideContinueAssessment,
       Begun(),
       all_done,
       {}},
      {"continue earlier points",
       "Continue assessment " + id,
       handlers::DecideContinueAssessment,
       earlier,
       Pupils(),
       {}},
      {"the pupils of earlier points",
       "Correct assessment " + id,
       handlers::DecideChoosePupilToCorrect,
       earlier,
       Pupils(),
       {}},
      {"a pupil past the assessment's",
       PupilButton("Correct pupil ", 3),
       handlers::DecideCorrectPupil,
       Begun(),
       Pupils(),
       {}},
      {"a pupil before the assessment's",
       PupilButton("Correct pupil ", -1),
       handlers::DecideCorrectPupil,
       Begun(),
       Pupils(),
       {}},
      {"yes, delete",
       "Confirm deleting assessment " + id,
       handlers::DecideDeleteAssessment,
       Begun(),
       Pupils(),
       {.writes = {db::DeleteAssessment(kTeacher, kAssessment)},
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{"Assessment deleted successfully!"},
                    rendered::Shown{"assessments", Format(handlers::kAssessmentsFailed)}},
        .if_write_failed = {{Deleted{Format(handlers::kDeleteFailed)},
                             Sent{"Something went wrong. Please try again later."}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Calls the decision itself and not DecideOnAssessment, as the reads are taken to have
    // succeeded. A decision still has to check what the data names: "Correct pupil" with position
    // 3 or -1 fits none of the three pupils and gives nothing.
    rendered::ExpectOutcome(c.decide(Asking(kTeacher, c.data), c.assessment, c.pupils), c.want);
  }
}

}  // namespace
