// Using a template: the texts of the dialogue, and its decisions from the
// request and what was read, without a database or a chat.

#include "handlers/template_use.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "db/classes.h"
#include "db/templates.h"
#include "unit/step_table.h"

namespace {

using handlers::ClassRead;
using handlers::Language;
using handlers::ScoreEntry;
using handlers::TemplateCriteria;
using rendered::Asking;
using rendered::Deleted;
using rendered::kNotLogged;
using rendered::Logged;
using rendered::ReadFailure;
using rendered::Sent;
using telegram::InlineKeyboard;

constexpr std::int64_t kTeacher = 5'000'000'001;  // needs more than 32 bits
constexpr char kCardDeleteFailed[] = "Something went wrong. Couldn't delete a message {}";

std::string Render(const std::vector<handlers::Phrase>& text) {
  return handlers::Render(Language::kEnglish, text);
}

std::string Question(const std::string& name) {
  return "\n\nWhat scores do you want to add to the student " + name +
         "? (Note that the scores should be entered in the same way as the criteria)";
}

// The "Return back." under every reply of the dialogue.
InlineKeyboard BackToTemplate(const std::string& id) {
  return {{{"Return back.", "Manage template with ID " + id}}};
}

std::vector<models::Student> Pupils() {
  std::vector<models::Student> pupils(3);
  const char* names[] = {"Ann", "Ben", "Cid"};
  for (int i = 0; i < 3; ++i) {
    pupils[i].ID = 10 + i;
    pupils[i].Name = names[i];
    pupils[i].ClassID = 5;
    pupils[i].UserID = kTeacher;
  }
  return pupils;
}

TemplateCriteria Final() {
  TemplateCriteria read;
  read.tmpl.ID = 12;
  read.tmpl.Name = "Final";
  read.tmpl.UserID = kTeacher;
  read.criteria = {"Writing 10", "Speaking 10"};
  return read;
}

// Class 5 of the teacher, with three pupils and the template read.
ClassRead Everything() {
  return {.cls = models::Class{5, "7A", 7, kTeacher}, .students = Pupils(), .criteria = Final()};
}

TEST(ClassChoice, NumbersClassesByPositionAndShowsTheirIDs) {
  std::vector<models::Class> classes = {{3, "7B", 7, 1}, {15, "7A", 7, 1}, {40, "11.01-E1", 11, 1}};
  EXPECT_EQ(Render(handlers::ClassChoiceText(classes)),
            "-- Enter the class ID you want to use the template with -- \n\n"
            "\t\t1) Name: 7B - Grade: 7 - ID: 3\n"
            "\t\t2) Name: 7A - Grade: 7 - ID: 15\n"
            "\t\t3) Name: 11.01-E1 - Grade: 11 - ID: 40\n");
  EXPECT_EQ(Render(handlers::ClassChoiceText({})),
            "-- Enter the class ID you want to use the template with -- \n\n"
            "\t\tYou don't have classes. Go to Classes to add a new class.");
}

TEST(CriteriaListing, HasAPromptFormAndAnErrorForm) {
  std::vector<std::string> criteria = {"Writing 10", " Speaking 10"};
  EXPECT_EQ(Render(handlers::CriteriaListing(criteria, false)),
            "\n\tCriteria:\n\t\tWriting 10\n\t\t Speaking 10\n");
  EXPECT_EQ(Render(handlers::CriteriaListing(criteria, true)),
            "\t\tWriting 10\n\t\t Speaking 10\n");
  EXPECT_EQ(Render(handlers::CriteriaListing({}, false)), "\n\tCriteria:\n");
}

TEST(ReturnKeyboard, LeadsBackToTheTemplateCardWithTheIDAsTyped) {
  EXPECT_EQ(
      handlers::RenderKeyboard(Language::kEnglish, handlers::UseTemplateReturnKeyboard("012")),
      BackToTemplate("012"));
}

TEST(MarkSheetCaption, IsTheSummaryWhenItFits) {
  EXPECT_EQ(
      handlers::MarkSheetCaption(Language::kEnglish, "7A", 15, 3, "Final", 12),
      "✅ The file was successfully created.\n\n\tClass name: 7A\n\tClass ID: 15\n\t"
      "Number of students in the class: 3\n\tUsed template name: Final\n\tUsed template ID: 12");
}

TEST(MarkSheetCaption, ShortensLongNamesToFitTelegramsLimit) {
  struct {
    const char* name;
    std::string class_name;
    std::string template_name;
  } cases[] = {
      {"long class name", std::string(3000, 'c'), "Final"},
      {"long template name", "7A", std::string(3000, 't')},
      {"both long", std::string(900, 'c'), std::string(900, 't')},
      {"emoji count twice", std::string(), std::string()},
      {"cyrillic", std::string(), std::string()},
  };
  for (int i = 0; i < 600; ++i) cases[3].class_name += "📚";
  for (int i = 0; i < 1500; ++i) cases[4].template_name += "Ж";
  cases[3].template_name = "Final";
  cases[4].class_name = "7A";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string caption =
        handlers::MarkSheetCaption(Language::kEnglish, c.class_name, 15, 30, c.template_name, 12);
    EXPECT_LE(common::Utf16Length(caption), 1024u);
    EXPECT_GE(common::Utf16Length(caption), 1000u);    // the room is used, not thrown away
    EXPECT_EQ(common::ToValidUtf8(caption), caption);  // never cut inside a character
    EXPECT_NE(caption.find("…"), std::string::npos);
    EXPECT_NE(caption.find("\n\tClass ID: 15\n"), std::string::npos);
    EXPECT_TRUE(caption.ends_with("\n\tUsed template ID: 12"));
  }
  // A short name stays whole beside a long one.
  EXPECT_NE(handlers::MarkSheetCaption(Language::kEnglish, "7A", 1, 1, std::string(3000, 't'), 2)
                .find("Class name: 7A\n"),
            std::string::npos);
}

TEST(SheetNotSent, SaysPlainlyTheSheetWasNotSentAndOffersOneButtonToSendItAgain) {
  common::Error service(common::ErrorKind::kHttp,
                        "Post \"http://127.0.0.1:9/v1/xlsx\": Couldn't connect to server");
  const InlineKeyboard resend = {{{"🔁 Send the mark sheet again",
                                   "Resend mark sheet -9223372036854775808 9223372036854775807"}}};
  struct {
    const char* what;
    const common::Error* error;
    std::string text;
  } cases[] = {
      {"the spreadsheet service failed", &service,
       "Something went wrong. Please try again later.\n\nPost \"http://127.0.0.1:9/v1/xlsx\": "
       "Couldn't connect to server\n\n❌ The mark sheet was not sent. The points you typed are "
       "saved: press \"🔁 Send the mark sheet again\" to get it without typing them again."},
      {"the document was refused", nullptr,
       "❌ The mark sheet was not sent. The points you typed are saved: press \"🔁 Send the mark "
       "sheet again\" to get it without typing them again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = handlers::RenderReply(Language::kEnglish,
                                       handlers::SheetNotSent(c.error, INT64_MIN, INT64_MAX));
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.markup, telegram::ReplyMarkup(resend));
  }
}

handlers::vocab::ScoresPosition At(std::int64_t index) {
  return handlers::vocab::ParseScoresStage(handlers::vocab::ScoresStage("5", "7", index, 3));
}

TEST(DecideScoreEntry, StoresOneIntegerPerCriterionAndMovesToTheNextPupil) {
  using Outcome = ScoreEntry::Outcome;
  const std::vector<std::string> criteria = {"Writing 10", "Speaking 10"};
  struct {
    const char* name;
    std::int64_t index;
    std::string text;
    Outcome outcome;
    std::string points;  // stored, for kNext and kLast
    std::int64_t student_id;
    std::string stage;
  } cases[] = {
      {"the first pupil", 0, "8\n9", Outcome::kNext, "[8,9]", 10,
       handlers::vocab::ScoresStage("5", "7", 1, 3)},
      {"signs and big numbers", 1, "+7\n-9223372036854775808", Outcome::kNext,
       "[7,-9223372036854775808]", 11, handlers::vocab::ScoresStage("5", "7", 2, 3)},
      {"the last pupil", 2, "10\n0", Outcome::kLast, "[10,0]", 12, "main"},
      {"too few lines", 0, "8", Outcome::kBadPoints, "", 0, ""},
      {"too many lines", 0, "8\n9\n10", Outcome::kBadPoints, "", 0, ""},
      {"a word", 0, "8\nnine", Outcome::kBadPoints, "", 0, ""},
      {"a blank line", 0, "8\n\n9", Outcome::kBadPoints, "", 0, ""},
      {"a padded number", 0, " 8\n9", Outcome::kBadPoints, "", 0, ""},
      {"a pupil past the list", 3, "8\n9", Outcome::kEntryLost, "", 0, "main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreEntry entry = handlers::DecideScoreEntry(At(c.index), c.text, Pupils(), criteria);
    EXPECT_EQ(entry.outcome, c.outcome);
    EXPECT_EQ(entry.stage, c.stage);
    if (c.outcome == Outcome::kNext || c.outcome == Outcome::kLast) {
      EXPECT_EQ(entry.student.ID, c.student_id);
      EXPECT_EQ(entry.student.Points, c.points);
    }
  }
}

TEST(DecideScoreEntry, RepliesWithTheNextQuestionOrTheCriteriaToFollow) {
  const std::vector<std::string> criteria = {"Writing 10"};
  auto next = handlers::DecideScoreEntry(At(0), "8", Pupils(), criteria);
  EXPECT_EQ(Render(next.reply), "\n\t✅ Accepted. Next. \n\n" + Question("Ben"));

  auto bad = handlers::DecideScoreEntry(At(0), "eight", Pupils(), criteria);
  EXPECT_EQ(Render(bad.reply),
            "❌ Criteria were not added in a correct way. Enter only integer numbers each from a "
            "new line. \nHere is the correct form:\n\t\tWriting 10\n");

  // A template whose criteria could not be read accepts no answer.
  EXPECT_EQ(handlers::DecideScoreEntry(At(0), "8", Pupils(), {}).outcome,
            ScoreEntry::Outcome::kBadPoints);
  EXPECT_TRUE(handlers::DecideScoreEntry(At(2), "8", Pupils(), criteria).reply.empty());
}

TEST(UseTemplateStepTest, ListsTheClassesToChooseFromAndWaitsForAnIDOnlyWhenThereAreAny) {
  const Sent try_again{"Something went wrong. Please try again later.",
                       {},
                       "An error occured while sending a message: {}"};
  // When the list does not reach the teacher, they are told and leave the dialogue.
  auto listing = [&](std::string text) {
    return Sent{.text = std::move(text),
                .markup = BackToTemplate("012"),
                .if_failed = {try_again},
                .stage_if_failed = "main"};
  };
  constexpr char kHeader[] = "-- Enter the class ID you want to use the template with -- \n\n";
  struct Case {
    const char* what;
    common::Result<std::vector<models::Class>> classes;
    rendered::Outcome want;
  } cases[] = {
      {"classes to choose from",
       std::vector<models::Class>{{3, "7B", 7, kTeacher}},
       {.stage = "Template_Usage_Enter_Class_ID 012",
        .actions = {Deleted{kCardDeleteFailed},
                    listing(std::string(kHeader) + "\t\t1) Name: 7B - Grade: 7 - ID: 3\n")},
        .if_write_failed = {{Deleted{kCardDeleteFailed}, try_again}},
        .stage_if_write_failed = "main"}},
      {"no class: the stage stays",
       std::vector<models::Class>{},
       {.actions = {Deleted{kCardDeleteFailed},
                    listing(std::string(kHeader) +
                            "\t\tYou don't have classes. Go to Classes to add a new class.")},
        .if_write_failed = {{Deleted{kCardDeleteFailed}, try_again}},
        .stage_if_write_failed = "main"}},
      {"the classes could not be read",
       common::Fail(ReadFailure("reading the classes")),
       {.stage = "main",
        .actions =
            {Deleted{kCardDeleteFailed},
             Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading the classes)"},
             try_again},
        .write_failure_log = kNotLogged}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(
        handlers::DecideUseTemplate(Asking(kTeacher, "Use template 012"), c.classes), c.want);
  }
}

TEST(ClassChoiceStepTest, StartsTheScoreEntryForAnOwnClassWithStudentsAndOtherwiseAsksAgain) {
  ClassRead no_template = Everything();
  no_template.criteria = common::Fail(ReadFailure("reading a template"));
  ClassRead no_students = Everything();
  no_students.students = std::vector<models::Student>{};
  ClassRead unread_students = Everything();
  unread_students.students = common::Fail(ReadFailure("reading the students of a class"));
  const std::string no_students_text =
      "There are no students in the class. \nGo to Classes -> Class with ID 05 -> Add Students";
  struct Case {
    const char* what;
    std::string text;
    ClassRead read;
    rendered::Outcome want;
  } cases[] = {
      {"an own class with students, its ID kept as typed",
       "05",
       Everything(),
       {.stage = "AddScoresToStudentTemplate_012_05_0_3",
        .actions = {Sent{
            .text = "\n\tCriteria:\n\t\tWriting 10\n\t\tSpeaking 10\n" + Question("Ann"),
            .markup = BackToTemplate("012"),
            .stop_if_failed = true}},
        .write_failure_log = kNotLogged}},
      {"a template that cannot be read lists no criteria",
       "05",
       no_template,
       {.stage = "AddScoresToStudentTemplate_012_05_0_3",
        .actions =
            {Sent{.text = "\n\tCriteria:\n" + Question("Ann"),
                  .markup = BackToTemplate("012"),
                  .stop_if_failed = true},
             Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading a template)"}},
        .write_failure_log = kNotLogged}},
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(
        handlers::DecideClassChoice(Asking(kTeacher, c.text, "Template_Usage_Enter_Class_ID 012"),
                                    c.read),
        c.want);
  }
}

TEST(ScoresStepTest, StoresAcceptedPointsAndAsksForTheNextStudentOrDeliversTheSheet) {
  ClassRead no_template = Everything();
  no_template.criteria = common::Fail(ReadFailure("reading a template"));
  ClassRead no_students = Everything();
  no_students.students = std::vector<models::Student>{};
  auto with_points = [](models::Student student, std::string points) {
    student.Points = std::move(points);
    return student;
  };
  const Sent bad_points{
      "❌ Criteria were not added in a correct way. Enter only integer numbers each from a new "
      "line. \nHere is the correct form:\n\t\tWriting 10\n\t\tSpeaking 10\n",
      BackToTemplate("012")};
  const Sent entry_lost{
      "This score entry can't go on: the class's students have changed since it began. Please "
      "use the template again.",
      BackToTemplate("012")};
  const std::vector<rendered::Done> store_failed = {
      Sent{"Something went wrong. Please try again.", BackToTemplate("012"), kNotLogged}};
  struct Case {
    const char* what;
    std::string stage;
    std::string text;
    ClassRead read;
    rendered::Outcome want;
  } cases[] = {
      {"a student follows",
       "AddScoresToStudentTemplate_012_05_0_3",
       "8\n-9",
       Everything(),
       {.writes = {db::InsertPointsToStudent(with_points(Pupils()[0], "[8,-9]"))},
        .stage = "AddScoresToStudentTemplate_012_05_1_3",
        .actions = {Sent{"\n\t✅ Accepted. Next. \n\n" + Question("Ben"), BackToTemplate("012")}},
        .if_write_failed = store_failed}},
      {"the last student",
       "AddScoresToStudentTemplate_012_05_2_3",
       "10\n0",
       Everything(),
       {.writes = {db::InsertPointsToStudent(with_points(Pupils()[2], "[10,0]"))},
        .stage = "main",
        .actions = {handlers::DeliverSheet{.template_id = 12,
                                           .class_id = 5,
                                           .class_name = "7A",
                                           .template_name = "Final",
                                           .students = 3,
                                           .templates_after = true}},
        .if_write_failed = store_failed}},
      {"not one integer per criterion",
       "AddScoresToStudentTemplate_012_05_0_3",
       "8",
       Everything(),
       {.actions = {bad_points}}},
      {"a template that cannot be read refuses every answer",
       "AddScoresToStudentTemplate_012_05_0_3",
       "8\n9",
       no_template,
       {.actions =
            {Sent{"❌ Criteria were not added in a correct way. Enter only integer numbers "
                  "each from a new line. \nHere is the correct form:\n",
                  BackToTemplate("012"), kNotLogged},
             Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading a template)"}}}},
      {"the student of the stage is gone",
       "AddScoresToStudentTemplate_012_05_3_4",
       "8\n9",
       Everything(),
       {.stage = "main", .actions = {entry_lost}, .write_failure_log = kNotLogged}},
      {"a stage cut short",
       "AddScoresToStudentTemplate_012_05",
       "8\n9",
       Everything(),
       {.stage = "main", .actions = {entry_lost}, .write_failure_log = kNotLogged}},
      {"the class is gone",
       "AddScoresToStudentTemplate_012_05_0_3",
       "8\n9",
       {.cls = models::Class{}},
       {.actions = {Sent{"Class with ID 05 doesn't exist.", BackToTemplate("012")}}}},
      {"the class could not be read",
       "AddScoresToStudentTemplate_012_05_0_3",
       "8\n9",
       {.cls = common::Fail(ReadFailure("reading a class"))},
       {.actions =
            {Sent{"Something went wrong. Please try again.", BackToTemplate("012"), kNotLogged},
             Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading a class)"}}}},
      {"the class has no students left",
       "AddScoresToStudentTemplate_012_05_0_3",
       "8\n9",
       no_students,
       {.actions = {Sent{"There are no students in the class. \nGo to Classes -> Class with ID 05 "
                         "-> Add Students",
                         BackToTemplate("012")}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(handlers::DecideScores(Asking(kTeacher, c.text, c.stage), c.read),
                            c.want);
  }
}

}  // namespace
