/*
 * Checks that a message, an edited message or a button press reaches the right dialogue step, and
 * that the stage texts and button data that carry identifiers can be read back. Most tests are
 * tables of rows run through one look-up in a loop, with a trace that names the row that failed.
 * Messages are looked up by text and stage, edits by stage alone, and presses by their data with a
 * callable that gives the stage on demand. Strings built by the vocab helpers go both to the vocab
 * parsers and to the route look-ups, so the two sides must agree on prefixes and field order. No
 * step is ever run here: steps are only compared as function pointers.
 */
#include "bot/routes.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "handlers/assessments.h"
#include "handlers/class_dialogues.h"
#include "handlers/class_file.h"
#include "handlers/language_steps.h"
#include "handlers/menu.h"
#include "handlers/school.h"
#include "handlers/template_dialogues.h"
#include "handlers/template_use.h"
#include "handlers/vocabulary.h"

namespace {

namespace vocab = handlers::vocab;

// Which route (named by the value it tests) a registered user's message takes.
TEST(MessageRouting, MenuTextsOutrankStagesAndStagesPickTheirStep) {
  // A row's text and stage go in together, so a row can show which of them wins. For "❓ Help" in
  // stage "remove_class" the text wins, while "❓ Help me" in "add_class" is no menu text and falls
  // through to the stage. For a stage that ends in identifiers, want holds only the prefix, as
  // "AssessmentScores_" does for "AssessmentScores_7_0".
  struct {
    const char* name;
    std::string text;
    std::string stage;
    std::string want;  // the matched route's value; empty for no route
  } cases[] = {
      {"main menu in a dialogue", "🏡 Main Menu", "add_class", "🏡 Main Menu"},
      {"/start anywhere", "/start", "AssessmentScores_1_0", "/start"},
      {"classes in a names stage", "📚 Classes", "add students to class 5", "📚 Classes"},
      {"templates", "📐 Templates", "main", "📐 Templates"},
      {"menu text with a trailing blank", "/start ", "main", ""},
      {"menu text in capitals", "/START", "main", ""},
      {"start with the bot's name", "/start@markbot", "add_class", "add_class"},
      {"help in main", "❓ Help", "main", "❓ Help"},
      {"help inside a dialogue is not input", "❓ Help", "remove_class", "❓ Help"},
      {"help while typing points", "❓ Help", "AssessmentScores_7_0", "❓ Help"},
      {"help while correcting points", "❓ Help", "CorrectPoints_7_2", "❓ Help"},
      {"help while naming students", "❓ Help", "add students to class 12", "❓ Help"},
      {"help with more text is input", "❓ Help me", "add_class", "add_class"},
      {"help without its emoji is input", "Help", "add_template", "add_template"},
      {"add class", "x", "add_class", "add_class"},
      {"remove class", "x", "remove_class", "remove_class"},
      {"student names", "x", "add students to class 12", "add students to class "},
      {"student number", "x", "remove students from class 12", "remove students from class "},
      {"a pupil's new name", "3 Anna", "rename pupil in class 12", "rename pupil in class "},
      {"a pupil to move", "3", "move pupil from class 12", "move pupil from class "},
      {"a press awaited, not a text", "3", "moving pupil 12 7", ""},
      {"template header", "x", "add_template", "add_template"},
      {"template criteria", "x", "addTemplateCriteria_7", "addTemplateCriteria_"},
      {"class choice", "x", "Template_Usage_Enter_Class_ID 7", "Template_Usage_Enter_Class_ID"},
      {"scores", "x", "AssessmentScores_7_0", "AssessmentScores_"},
      {"the absent word while typing points", "-", "AssessmentScores_7_2", "AssessmentScores_"},
      {"a correction", "x", "CorrectPoints_7_2", "CorrectPoints_"},
      {"a note for the analysis", "-", "AnalysisNotes_7_1", "AnalysisNotes_"},
      {"a template's change", "-", "EditTemplate_7_2", "EditTemplate_"},
      {"a template's copy", "x", "CopyTemplate_7", "CopyTemplate_"},
      // The schema road moves a stored stage of the older shape to an
      // assessment's; one left over routes nowhere rather than to a step that
      // would misread it.
      {"a score stage of the older shape", "x", "AddScoresToStudentTemplate_7_5_0_3", ""},
      {"idle", "x", "main", ""},
      {"after a deletion", "x", "delete template", ""},
      {"failed stage read", "x", "", ""},
      {"unknown stage", "x", "something else", ""},
      {"stage equal tests are exact", "x", "add_class ", ""},
      {"a stage prefix matches only at the beginning", "x", " AssessmentScores_7_0", ""},
  };
  for (const auto& c : cases) {
    // The loop goes on after a failed EXPECT, so without the trace a failure would not tell which
    // row it came from.
    SCOPED_TRACE(c.name);
    // The look-up gives a null pointer when nothing matches, which the next line turns into an
    // empty string before comparing. Reading route->value without that test would crash on rows
    // such as "idle".
    const bot::MessageRoute* route = bot::FindMessageRoute(c.text, c.stage);
    EXPECT_EQ(route ? std::string(route->value) : std::string(), c.want);
  }
}

// Which step a message takes, by whose it is and whether it is an edit.
TEST(MessageRouting, EditsAndStrangersAreRoutedLikeEveryOtherMessage) {
  // Unlike the table above, this one compares the step itself, because the step for strangers and
  // the steps for edits are chosen by flags and not by the text alone. The flag for a head teacher
  // stands last with a default of false, so that only the rows about the school need to give it.
  struct {
    const char* name;
    bool edited;
    bool registered;
    std::string text;
    std::string stage;
    handlers::Step want;  // nullptr: no route
    bool head_teacher = false;
  } cases[] = {
      {"a stranger's text registers", false, false, "hello", "", handlers::Unregistered},
      {"a stranger's /start registers", false, false, "/start", "", handlers::Unregistered},
      {"a stranger's menu label registers", false, false, "📚 Classes", "", handlers::Unregistered},
      {"a teacher's text takes the table", false, true, "📚 Classes", "main",
       handlers::ShowClasses},
      {"a teacher's idle text goes nowhere", false, true, "x", "main", nullptr},
      {"an edit while typing points", true, true, "8\n9", "AssessmentScores_7_0",
       handlers::EditedDuringEntry},
      {"an edit while correcting", true, true, "8", "CorrectPoints_7_2",
       handlers::EditedDuringEntry},
      {"an edit while points wait for Save", true, true, "8 9", "AssessmentWaiting_7_0",
       handlers::EditedDuringEntry},
      {"an edit of a menu label is no news", true, true, "📚 Classes", "main", nullptr},
      {"an edit inside another dialogue is answered", true, true, "x", "add_class",
       handlers::EditedInDialogue},
      {"an edit of a menu label inside a dialogue is an edit still", true, true, "📚 Classes",
       "add_template", handlers::EditedInDialogue},
      {"a stranger's edit is no news", true, false, "x", "AssessmentScores_7_0", nullptr},
      {"a head teacher's school", false, true, "🏫 School", "main", handlers::ShowSchool, true},
      {"a head teacher's school in Kazakh, in a dialogue", false, true, "🏫 Мектеп", "add_class",
       handlers::ShowSchool, true},
      // Anyone else's "🏫 School" is a text like any other, the answer to a
      // dialogue that awaits one.
      {"anyone else's school, idle", false, true, "🏫 School", "main", nullptr},
      {"anyone else's school as a class's name", false, true, "🏫 School", "add_class",
       handlers::AddClassStep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh request for each row keeps flags of one row from leaking into the next. Fields not
    // set below keep their defaults, so a routing rule that reads another field of the request
    // needs it set here as well.
    handlers::Request request;
    request.edited = c.edited;
    request.registered = c.registered;
    request.text = c.text;
    request.stage = c.stage;
    request.head_teacher = c.head_teacher;
    // The flags can change the outcome for one and the same text. "📚 Classes" gives Unregistered
    // for a stranger, ShowClasses for a teacher in "main", no route when it is an edit in "main",
    // and EditedInDialogue when it is an edit in "add_template".
    const bot::MessageRoute* route = bot::RouteMessage(request);
    EXPECT_EQ(route ? route->step : nullptr, c.want);
  }
}

// Presses are matched by their data, and the stage matters to the confirmation of a template's
// deletion: "Delete template with ID 9" finds its route in stage "delete template" and none in
// "main". The data are written out as literals on purpose of the comparison, so a changed prefix
// constant makes a row fail even if the route table changes along with it.
TEST(CallbackRouting, DataPicksTheFirstRouteThatHolds) {
  // The field want holds the value of the route and not the whole data, so for a prefix route it
  // ends in the blank that stands before the identifier, as in "Delete Class " for "Delete Class
  // 9". An empty want means that no route may be found.
  struct {
    const char* name;
    std::string data;
    std::string stage;
    std::string want;
  } cases[] = {
      {"add class", "Add Class Callback", "main", "Add Class Callback"},
      {"remove class", "Remove Class Callback", "main", "Remove Class Callback"},
      {"main menu", "Return to the main menu.", "main", "Return to the main menu."},
      {"classes", "Return to classes.", "main", "Return to classes."},
      {"class card", "Manage class with ID 9", "main", "Manage class with ID "},
      {"add students", "Add Students to class 9", "main", "Add Students to class "},
      {"remove students", "Remove Students from class 9", "main", "Remove Students from class "},
      {"delete class", "Delete Class 9", "main", "Delete Class "},
      {"a class list from a file", "Class list file 9", "main", "Class list file "},
      {"add the names of a file", "Add listed pupils 700000004", "add students to class 9",
       "Add listed pupils "},
      {"cancel the names of a file", "Cancel listed pupils 700000004", "main",
       "Cancel listed pupils "},
      {"confirm deleting a class", "Confirm deleting class 9", "delete class 9",
       "Confirm deleting class "},
      {"rename a pupil", "Rename pupil in class 9", "main", "Rename pupil in class "},
      {"move a pupil", "Move pupil from class 9", "main", "Move pupil from class "},
      {"the class to move to", "Pupil to class 21 9", "moving pupil 8 21", "Pupil to class "},
      {"the next grade", "Next grade for class 9", "main", "Next grade for class "},
      {"confirm the next grade", "Confirm next grade for class 9", "next grade 9",
       "Confirm next grade for class "},
      {"no to either question", "Keep class 9", "delete class 9", "Keep class "},
      {"add template", "Add Template Callback", "main", "Add Template Callback"},
      {"templates", "Return to templates.", "main", "Return to templates."},
      {"template card", "Manage template with ID 9", "main", "Manage template with ID "},
      {"delete template", "Delete Template 9", "main", "Delete Template "},
      {"confirm in stage", "Delete template with ID 9", "delete template",
       "Delete template with ID "},
      {"confirm out of stage", "Delete template with ID 9", "main", ""},
      {"use template", "Use template 9", "main", "Use template "},
      {"what to change in a template", "Edit template 9", "main", "Edit template "},
      {"a template's part to change", "Change template 9 2", "main", "Change template "},
      {"copy a template", "Copy template 9", "add_template", "Copy template "},
      {"abandon header-only template", "Return to templates by deleteing ID: 9", "main",
       "Return to templates by deleteing ID: "},
      {"send the mark sheet again", "Resend mark sheet 9 5", "main", "Resend mark sheet "},
      {"all assessments", "Assessments", "main", "Assessments"},
      {"a class's assessments", "Assessments of class 9", "main", "Assessments of class "},
      {"a template's assessments", "Assessments of template 9", "main", "Assessments of template "},
      {"an assessment's card", "Assessment 9", "main", "Assessment "},
      {"an assessment's sheet", "Sheet of assessment 9", "main", "Sheet of assessment "},
      {"correct an assessment", "Correct assessment 9", "main", "Correct assessment "},
      {"correct a pupil", "Correct pupil 9 2", "main", "Correct pupil "},
      {"continue an assessment", "Continue assessment 9", "main", "Continue assessment "},
      {"delete an assessment", "Delete assessment 9", "main", "Delete assessment "},
      {"confirm deleting an assessment", "Confirm deleting assessment 9", "main",
       "Confirm deleting assessment "},
      {"notes for the analysis", "Notes for assessment 9", "main", "Notes for assessment "},
      {"clear a note", "Clear note 9 1", "AnalysisNotes_9_1", "Clear note "},
      {"previous pupil", "Previous pupil 9 2", "AssessmentScores_9_2", "Previous pupil "},
      {"absent pupil", "Absent pupil 9 2", "AssessmentScores_9_2", "Absent pupil "},
      {"absent pupil while correcting", "Absent pupil 9 2", "CorrectPoints_9_2", "Absent pupil "},
      {"unknown data", "sync-1", "main", ""},
      {"equal tests are exact", "Add Class Callback ", "main", ""},
      // A prefix matches only at the beginning of the data.
      {"forged data takes the route it begins with", "Delete Class Manage class with ID 3", "main",
       "Delete Class "},
      {"a prefix inside other data", "x Manage class with ID 3", "main", ""},
      {"a prefix in other capitals", "delete class 3", "main", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is declared inside the loop, so the limit checked below holds for each look-up
    // by itself and not for the table as a whole.
    int reads = 0;
    // The stage is handed over as a callable, so the look-up decides whether it is needed at all.
    // The lambda refers to the counter and the row by reference, which is fine because it is used
    // only within this call.
    const bot::CallbackRoute* route = bot::FindCallbackRoute(c.data, [&] {
      ++reads;
      return c.stage;
    });
    EXPECT_EQ(route ? std::string(route->value) : std::string(), c.want);
    // Zero reads are right for data that match before any test of the stage, and one read is the
    // most allowed. A second route that tests the stage must therefore share the value already
    // read and not call again.
    EXPECT_LE(reads, 1);
  }
}

// This pins where the confirmation route stands in the table: after "Delete Template " and before
// "Use template ". Moving it to the front would make each press read the stage, and the first
// count below would no longer be 0.
TEST(CallbackRouting, ReadsTheStageOnlyWhenTheConfirmationTestIsReached) {
  // The counter runs on through all three look-ups, so the expected values are running totals: 0
  // after the first two and 1 after the third.
  int reads = 0;
  auto stage = [&] {
    ++reads;
    return std::string("main");
  };
  bot::FindCallbackRoute("Add Class Callback", stage);
  bot::FindCallbackRoute("Delete Template 4", stage);
  EXPECT_EQ(reads, 0);
  // This data belongs to a route behind the confirmation test, so the look-up has to pass that
  // test on its way. The one read happens although the stage plays no part in the route that is
  // found.
  bot::FindCallbackRoute("Use template 4", stage);
  EXPECT_EQ(reads, 1);
}

// WithID puts an identifier behind a prefix and LastFieldID takes it off again. Button data and
// stages are both covered, since the steps get their identifier back from either kind of string.
TEST(Vocabulary, IdentifiersSurviveTheRoundTrip) {
  // INT64_MAX has 19 digits and would be cut or refused by a parser that went through a narrower
  // type. The small values are given as std::int64_t because all elements of the braced list must
  // have one type for the loop to compile.
  for (std::int64_t id : {std::int64_t{1}, std::int64_t{42}, INT64_MAX}) {
    SCOPED_TRACE(id);
    for (auto prefix :
         {vocab::kManageClass, vocab::kAddStudents, vocab::kRemoveStudents, vocab::kDeleteClass,
          vocab::kManageTemplate, vocab::kDeleteTemplate, vocab::kConfirmDeleteTemplate,
          vocab::kUseTemplate, vocab::kStageAddStudents, vocab::kStageRemoveStudents}) {
      EXPECT_EQ(vocab::LastFieldID(vocab::WithID(prefix, id)), id);
    }
    // ChooseClassStage takes the identifier as text, so the number is turned into a string first,
    // while WithID above is given the number itself.
    EXPECT_EQ(vocab::LastFieldID(vocab::ChooseClassStage(std::to_string(id))), id);
  }
  // A last field that is no number reads as 0 and not as an error. A caller therefore cannot tell
  // such data from data that really carry the identifier 0.
  EXPECT_EQ(vocab::LastFieldID("Delete Class abc"), 0);
}

// The worst case is two times INT64_MIN, which is 20 characters long with its sign. In the shape
// "Resend mark sheet 9 5" that makes 18 bytes of prefix, 20 for the first number, 1 for the blank
// and 20 for the second: 59 of the 64 bytes.
TEST(Vocabulary, TheResendButtonCarriesAnyTwoIdentifiersWithinSixtyFourBytes) {
  constexpr std::int64_t kMin = INT64_MIN;
  // The pairs with different values, such as 12 and 345, matter most: they would catch a builder
  // and a parser that disagree on which identifier comes first, while equal pairs would pass
  // either way.
  struct {
    std::int64_t template_id;
    std::int64_t class_id;
  } cases[] = {{1, 1}, {12, 345}, {INT64_MAX, INT64_MAX}, {kMin, kMin}, {kMin, INT64_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.template_id) + " " + std::to_string(c.class_id));
    std::string data = vocab::ResendSheetData(c.template_id, c.class_id);
    EXPECT_LE(data.size(), 64u);
    auto ids = vocab::ParseResendSheetData(data);
    // The assertion has to stand before the members are read, since an empty optional must not be
    // dereferenced. It ends the whole test, so later rows are not run after such a failure.
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->template_id, c.template_id);
    EXPECT_EQ(ids->class_id, c.class_id);
    // The same data must also find its route when the numbers are at their extremes, a leading
    // minus sign included, since the route is matched on the prefix alone.
    const bot::CallbackRoute* route =
        bot::FindCallbackRoute(data, [] { return std::string("main"); });
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->value, vocab::kResendSheet);
  }
  // Each of these lacks something the parser insists on: the second number, a numeric first field,
  // a numeric second field, or everything. The result is an empty optional and never a pair with a
  // 0 in place of the bad field.
  for (const char* bad :
       {"Resend mark sheet 5", "Resend mark sheet x 5", "Resend mark sheet 5 y", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(vocab::ParseResendSheetData(bad).has_value());
  }
}

// An edit is never read as an answer, but every stage that awaits typed text
// says so: score entry with how to mend a pupil's points, any other dialogue
// that the text is to be sent again.
TEST(EditRouting, EveryStageThatAwaitsTypedTextAnswersAnEditedMessage) {
  // A row has no text, because for an edit only the stage decides whether there is an answer.
  // Stages that wait for a press, such as "delete class 12", expect nullptr, as do "main" and a
  // stage that could not be read.
  struct {
    const char* name;
    std::string stage;
    handlers::Step want;  // nullptr: no answer
  } cases[] = {
      {"typing points", "AssessmentScores_7_0", handlers::EditedDuringEntry},
      {"correcting points", "CorrectPoints_7_2", handlers::EditedDuringEntry},
      {"points waiting for Save", "AssessmentWaiting_7_0", handlers::EditedDuringEntry},
      {"adding a class", "add_class", handlers::EditedInDialogue},
      {"removing a class by its ID", "remove_class", handlers::EditedInDialogue},
      {"naming students", "add students to class 12", handlers::EditedInDialogue},
      {"removing a student by number", "remove students from class 12", handlers::EditedInDialogue},
      {"renaming a pupil", "rename pupil in class 12", handlers::EditedInDialogue},
      {"moving a pupil", "move pupil from class 12", handlers::EditedInDialogue},
      {"a class's deletion to confirm by a press", "delete class 12", nullptr},
      {"a template's header", "add_template", handlers::EditedInDialogue},
      {"a template's criteria", "addTemplateCriteria_12", handlers::EditedInDialogue},
      {"choosing a class", "Template_Usage_Enter_Class_ID 7", handlers::EditedInDialogue},
      {"a note for the analysis", "AnalysisNotes_7_1", handlers::EditedInDialogue},
      {"a template's change", "EditTemplate_7_0", handlers::EditedInDialogue},
      {"a template's copy", "CopyTemplate_7", handlers::EditedInDialogue},
      {"idle", "main", nullptr},
      {"a deletion to confirm by a press", "delete template", nullptr},
      {"failed stage read", "", nullptr},
      {"unknown stage", "something else", nullptr},
      {"stage equal tests are exact", "add_class ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // FindEditRoute is asked directly here, without the flags that RouteMessage looks at first. A
    // new stage that awaits typed text needs a row here, or nothing in this table would notice
    // that edits in it go unanswered.
    const bot::MessageRoute* route = bot::FindEditRoute(c.stage);
    EXPECT_EQ(route ? route->step : nullptr, c.want);
  }
}

// The stage text is compared with a literal as well as parsed back. A round trip alone would still
// pass if builder and parser changed together, yet stages already stored in the older spelling
// would then no longer be read.
TEST(Vocabulary, AnAssessmentStageGivesItsAssessmentAndPositionBack) {
  struct {
    vocab::PupilRef pupil;
    std::string stage;
  } cases[] = {
      {{12, 0}, "AssessmentScores_12_0"},
      {{INT64_MAX, 23}, "AssessmentScores_9223372036854775807_23"},
      {{INT64_MIN, INT64_MAX}, "AssessmentScores_-9223372036854775808_9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    EXPECT_EQ(vocab::AssessmentStage(vocab::kStageAssessmentScores, c.pupil), c.stage);
    // The parser returns an optional that is compared directly with the pair. An empty optional is
    // unequal to any value, so a failed parse fails here without a separate check.
    EXPECT_EQ(vocab::ParseAssessmentStage(vocab::kStageAssessmentScores, c.stage), c.pupil);
    // A correction's stage has the same two fields under its own prefix.
    std::string correction = vocab::AssessmentStage(vocab::kStageCorrectPoints, c.pupil);
    EXPECT_TRUE(correction.starts_with("CorrectPoints_"));
    EXPECT_EQ(vocab::ParseAssessmentStage(vocab::kStageCorrectPoints, correction), c.pupil);
    // The two kinds of stage have the same fields, so the prefix is all that tells them apart. A
    // correction's stage must not be read as score entry, which would take the typed points for
    // the wrong dialogue.
    EXPECT_EQ(vocab::ParseAssessmentStage(vocab::kStageAssessmentScores, correction), std::nullopt);
  }
  // This stage joins its identifier with a blank where the assessment stages use underscores, so
  // the two formats cannot share one parser.
  EXPECT_EQ(vocab::ChooseClassStage("12"), "Template_Usage_Enter_Class_ID 12");
}

TEST(Vocabulary, AStageOrButtonThatDoesNotNameAPupilReadsAsNone) {
  // The rows fail in different ways: a missing field, an empty field at the end or in the middle,
  // a field that is no number, one field too many, a trailing blank, and a number beyond the range
  // of std::int64_t. The parser must use up the whole text, so reading the valid beginning of
  // "AssessmentScores_12_3 " is not enough.
  for (const char* stage : {"AssessmentScores_12", "AssessmentScores_12_", "AssessmentScores__3",
                            "AssessmentScores_x_3", "AssessmentScores_12_3_4",
                            "AssessmentScores_12_3 ", "AssessmentScores_12_99999999999999999999",
                            "AddScoresToStudentTemplate_12_5_0_3", "main", ""}) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(vocab::ParseAssessmentStage(vocab::kStageAssessmentScores, stage), std::nullopt);
  }
  // "Absent pupil 12 3" is well formed, but it is read here with the prefix of another button. The
  // parser has to check the prefix it is given and not just take the last two fields.
  for (const char* data : {"Previous pupil 12", "Previous pupil 12 x", "Previous pupil 12 3 4",
                           "Absent pupil 12 3", "Previous pupil", ""}) {
    SCOPED_TRACE(data);
    EXPECT_EQ(vocab::ParsePupilData(vocab::kPreviousPupil, data), std::nullopt);
  }
}

// The longest of the three prefixes is "Previous pupil " with 15 bytes. With two numbers of 20
// characters and a blank between them the data come to 56 bytes, within the limit of 64.
TEST(Vocabulary, APupilButtonReachesItsRouteAndFitsSixtyFourBytes) {
  const vocab::PupilRef pupils[] = {
      {1, 0}, {12, 23}, {INT64_MIN, INT64_MIN}, {INT64_MAX, INT64_MAX}};
  // Each pair is tried with each prefix, so a new button that carries an assessment and a pupil
  // can be covered by adding its prefix to the inner list.
  for (const auto& pupil : pupils) {
    for (auto prefix : {vocab::kPreviousPupil, vocab::kAbsentPupil, vocab::kCorrectPupil}) {
      std::string data = vocab::PupilData(prefix, pupil);
      SCOPED_TRACE(data);
      EXPECT_LE(data.size(), 64u);
      EXPECT_EQ(vocab::ParsePupilData(prefix, data), pupil);
      const bot::CallbackRoute* route =
          bot::FindCallbackRoute(data, [] { return std::string("main"); });
      ASSERT_NE(route, nullptr);
      // Comparing the value with the very prefix the data were built from shows that no other
      // route catches them first.
      EXPECT_EQ(route->value, prefix);
    }
  }
  // These buttons carry one number. The longest prefix is "Confirm deleting assessment " with 28
  // bytes, so INT64_MIN brings the data to 48.
  for (std::int64_t id : {std::int64_t{1}, INT64_MIN, INT64_MAX}) {
    for (auto prefix :
         {vocab::kClassAssessments, vocab::kTemplateAssessments, vocab::kAssessment,
          vocab::kAssessmentSheet, vocab::kCorrectAssessment, vocab::kContinueAssessment,
          vocab::kDeleteAssessment, vocab::kConfirmDeleteAssessment}) {
      std::string data = vocab::WithID(prefix, id);
      SCOPED_TRACE(data);
      EXPECT_LE(data.size(), 64u);
      // The prefixes differ in their number of words, from "Assessment " to "Assessments of
      // template ". The identifier is found from the end of the data, so one function reads it
      // back for all of them.
      EXPECT_EQ(vocab::LastFieldID(data), id);
      const bot::CallbackRoute* route =
          bot::FindCallbackRoute(data, [] { return std::string("main"); });
      ASSERT_NE(route, nullptr);
      EXPECT_EQ(route->value, prefix);
    }
  }
}

// Buttons stay in teachers' chats for as long as the chats do: the data of
// every button the bot has sent (each of vocabulary.h's builders, the older
// resend button too) reaches the step it reached when it was sent.
TEST(CallbackRouting, EveryButtonEverSentReachesItsOwnStep) {
  // Rows built from the vocab constants follow any change to those constants, so they show that a
  // builder and its route belong together. The wording of the older data is held by the literals
  // in DataPicksTheFirstRouteThatHolds, and both tables need a row when a button is added.
  struct {
    std::string data;
    std::string stage;
    handlers::Step step;
  } cases[] = {
      {"Add Class Callback", "main", handlers::AddClassPrompt},
      {"Remove Class Callback", "main", handlers::RemoveClassPrompt},
      {"Return to the main menu.", "main", handlers::ReturnToMainMenu},
      {"Return to classes.", "main", handlers::ReturnToClasses},
      {vocab::WithID(vocab::kManageClass, 9), "main", handlers::ManageClass},
      {vocab::WithID(vocab::kAddStudents, 9), "main", handlers::AddStudentsPrompt},
      {vocab::WithID(vocab::kRemoveStudents, 9), "main", handlers::RemoveStudentsPrompt},
      {vocab::WithID(vocab::kDeleteClass, 9), "main", handlers::DeleteClass},
      {vocab::WithID(vocab::kClassListFile, 9), "main", handlers::ClassFilePrompt},
      {vocab::WithID(vocab::kAddListedPupils, 9), "add students to class 9",
       handlers::AddListedPupils},
      {vocab::WithID(vocab::kCancelListedPupils, 9), "main", handlers::CancelListedPupils},
      {"Add Template Callback", "main", handlers::AddTemplatePrompt},
      {"Return to templates.", "main", handlers::ReturnToTemplates},
      {vocab::WithID(vocab::kManageTemplate, 9), "main", handlers::ManageTemplate},
      {vocab::WithID(vocab::kDeleteTemplate, 9), "main", handlers::ConfirmTemplateDeletion},
      // "Delete Template " and "Delete template with ID " differ in a capital.
      {vocab::WithID(vocab::kConfirmDeleteTemplate, 9), "delete template",
       handlers::DeleteConfirmedTemplate},
      {vocab::WithID(vocab::kUseTemplate, 9), "main", handlers::UseTemplate},
      {vocab::WithID(vocab::kAbandonTemplate, 9), "addTemplateCriteria_9",
       handlers::AbandonTemplate},
      {vocab::ResendSheetData(9, 5), "main", handlers::OldResendMarkSheet},
      // "Assessments" is exact: it begins the data of a class's and a
      // template's lists, which have routes of their own.
      {"Assessments", "main", handlers::ShowAssessments},
      {vocab::WithID(vocab::kClassAssessments, 9), "main", handlers::ShowAssessments},
      {vocab::WithID(vocab::kTemplateAssessments, 9), "main", handlers::ShowAssessments},
      // "Assessment " ends in a blank, so it does not begin "Assessments…".
      {vocab::WithID(vocab::kAssessment, 9), "main", handlers::OpenAssessment},
      {vocab::WithID(vocab::kAssessmentSheet, 9), "main", handlers::AssessmentSheet},
      {vocab::WithID(vocab::kCorrectAssessment, 9), "main", handlers::ChoosePupilToCorrect},
      {vocab::PupilData(vocab::kCorrectPupil, {9, 2}), "main", handlers::CorrectPupil},
      {vocab::WithID(vocab::kContinueAssessment, 9), "main", handlers::ContinueAssessment},
      // Asking and confirming a deletion: neither datum begins the other.
      {vocab::WithID(vocab::kDeleteAssessment, 9), "main", handlers::ConfirmAssessmentDeletion},
      {vocab::WithID(vocab::kConfirmDeleteAssessment, 9), "main",
       handlers::DeleteConfirmedAssessment},
      {vocab::PupilData(vocab::kPreviousPupil, {9, 2}), "AssessmentScores_9_2",
       handlers::PreviousPupil},
      {vocab::PupilData(vocab::kAbsentPupil, {9, 2}), "CorrectPoints_9_2", handlers::AbsentPupil},
      {vocab::WithID(vocab::kChooseLanguage, "kk"), "add_class", handlers::ChooseLanguage},
      {vocab::WithID(vocab::kChooseLanguage, "ru"), "main", handlers::ChooseLanguage},
      {vocab::WithID(vocab::kChooseLanguage, "en"), "", handlers::ChooseLanguage},
      {vocab::SchoolSummaryData({"2026 2 SAU", std::nullopt}), "main",
       handlers::SchoolSummaryPressed},
      {vocab::SchoolSummaryData({"2026 0 x3f1c2a9b", "-"}), "add_class",
       handlers::SchoolSummaryPressed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    // The stage of a row matters where the route tests it, as for DeleteConfirmedTemplate.
    // Elsewhere it is a stage in which the button can be pressed, and the language buttons must
    // work even when the stage is empty.
    const bot::CallbackRoute* route = bot::FindCallbackRoute(c.data, [&] { return c.stage; });
    ASSERT_NE(route, nullptr);
    // The step is compared and not the value, because several routes may lead to one step: the
    // full list, a class's list and a template's list all reach ShowAssessments.
    EXPECT_EQ(route->step, c.step);
  }
}

// Stages stay in the store across versions: every stage the bot writes
// reaches the step that answers it.
TEST(MessageRouting, EveryStageEverStoredReachesItsOwnStep) {
  // Only stages answered by a typed message belong here. Those that wait for a press have no step
  // among the message routes.
  struct {
    std::string stage;
    handlers::Step step;
  } cases[] = {
      {"add_class", handlers::AddClassStep},
      {"remove_class", handlers::RemoveClassStep},
      {vocab::WithID(vocab::kStageAddStudents, 12), handlers::AddStudentsStep},
      {vocab::WithID(vocab::kStageRemoveStudents, 12), handlers::RemoveStudentStep},
      {"add_template", handlers::AddTemplateHeaderStep},
      {vocab::WithID(vocab::kStageTemplateCriteria, 12), handlers::AddTemplateCriteriaStep},
      {vocab::ChooseClassStage("12"), handlers::UseTemplateClassIDHandler},
      {vocab::AssessmentStage(vocab::kStageAssessmentScores, {7, 2}),
       handlers::AddScoresToStudentTemplateHandler},
      {vocab::AssessmentStage(vocab::kStageCorrectPoints, {7, 2}), handlers::CorrectPointsStep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    // The text "8\n9" is no menu label, so nothing outranks the stage and the stage alone picks
    // the step.
    const bot::MessageRoute* route = bot::FindMessageRoute("8\n9", c.stage);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->step, c.step);
  }
}

// A summary's button carries its group and maybe a grade, read back only
// from the shapes the bot writes, within Telegram's 64 bytes.
TEST(Vocabulary, ASummarysButtonGivesItsGroupAndGradeBackAndNothingElse) {
  // The group is one string with three words in it, as "2026 2 SAU", and the grade is an optional
  // fourth word, so "2026 0 SAT 11" parts into "2026 0 SAT" and "11". Most refused rows differ
  // from an accepted one in a single point: a second number of 5 where 4 is still read, lower-case
  // "sau", capitals in the x form, a doubled blank, or a fifth word.
  struct {
    const char* data;
    std::optional<vocab::SummaryRef> want;
  } cases[] = {
      {"School summary 2026 2 SAU", vocab::SummaryRef{"2026 2 SAU", std::nullopt}},
      {"School summary 2026 0 SAT 11", vocab::SummaryRef{"2026 0 SAT", "11"}},
      {"School summary 2025 4 - -", vocab::SummaryRef{"2025 4 -", "-"}},
      {"School summary 2026 3 x3f1c2a9b x00ff00aa",
       vocab::SummaryRef{"2026 3 x3f1c2a9b", "x00ff00aa"}},
      {"School summary 2026 5 SAU", std::nullopt},
      {"School summary 2026 2 СОР", std::nullopt},
      {"School summary 2026 2 sau", std::nullopt},
      {"School summary 2026 2 x3F1C2A9B", std::nullopt},
      {"School summary 2026 2 SAU 7 8", std::nullopt},
      {"School summary 2026 2 SAU 7А", std::nullopt},
      {"School summary 2026  2 SAU", std::nullopt},
      {"School summary 2026 2", std::nullopt},
      {"School summary -1 2 SAU", std::nullopt},
      {"School summary 2026 2 SAU' OR 1=1", std::nullopt},
      {"School summary ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    // Both sides are optionals, so a refused row passes only when the parser gives nothing, and a
    // row without a grade only when the grade is absent and not merely an empty string.
    EXPECT_EQ(vocab::ParseSchoolSummaryData(c.data), c.want);
    if (c.want) {
      // Building the data again must give the same bytes. Together with the parse above, this
      // shows that an accepted text has no second spelling among these rows.
      EXPECT_EQ(vocab::SchoolSummaryData(*c.want), c.data);
      EXPECT_LE(std::string_view(c.data).size(), vocab::kMaxCallbackData);
    }
  }
  // Both x forms are 9 characters long, which makes this the longest case tried: 15 bytes of
  // prefix, 16 of group, a blank and 9 of grade, 41 in all.
  std::string longest = vocab::SchoolSummaryData({"9999 4 xffffffff", "xffffffff"});
  EXPECT_LE(longest.size(), vocab::kMaxCallbackData) << longest;
}

// The check that keeps the order of the routes from deciding anything.
TEST(RouteTables, APrefixThatBeginsAnotherRoutesValueIsRefused) {
  using bot::Match;
  // The small tables below are vectors, while the check takes a span, which only refers to the
  // routes. The vector is passed by reference and outlives the call.
  auto apart = [](const std::vector<bot::CallbackRoute>& routes) {
    return bot::PrefixesStandApart(std::span<const bot::CallbackRoute>(routes));
  };
  // One step serves every route of the tables, so the outcome can depend only on the kind of match
  // and the value.
  handlers::Step step = handlers::OpenAssessment;
  // The rule is not symmetric. A prefix "Assessment" would also catch the data "Assessments" of an
  // exact route, so the pair is refused in either order. An exact "Assessments" matches nothing
  // longer, so it may stand beside the prefix "Assessments of class ". Two equal prefixes are
  // refused too, since each begins the other.
  struct {
    const char* what;
    bool apart;
    std::vector<bot::CallbackRoute> routes;
  } cases[] = {
      {"prefixes that differ",
       true,
       {{Match::kPrefix, "Delete assessment ", step},
        {Match::kPrefix, "Confirm deleting assessment ", step}}},
      {"a prefix that begins another",
       false,
       {{Match::kPrefix, "Delete ", step}, {Match::kPrefix, "Delete assessment ", step}}},
      {"the longer one first",
       false,
       {{Match::kPrefix, "Delete assessment ", step}, {Match::kPrefix, "Delete ", step}}},
      {"a prefix that begins an exact value",
       false,
       {{Match::kPrefix, "Assessment", step}, {Match::kEquals, "Assessments", step}}},
      {"an exact value that begins a prefix",
       true,
       {{Match::kEquals, "Assessments", step}, {Match::kPrefix, "Assessments of class ", step}}},
      {"the same prefix twice",
       false,
       {{Match::kPrefix, "Assessment ", step}, {Match::kPrefix, "Assessment ", step}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(apart(c.routes), c.apart);
  }
  // The real table is held to the same rule. A new callback route whose prefix begins another
  // route's value, or is begun by another prefix, fails here even if its own rows above happen to
  // pass.
  EXPECT_TRUE(bot::PrefixesStandApart(bot::CallbackRoutes()));
}

}  // namespace
