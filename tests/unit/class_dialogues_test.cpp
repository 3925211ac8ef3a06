// The class dialogues' decisions, from the request and what was read, without
// a database or a chat; and what every dialogue step that stores typed text
// makes of a NUL in it.

#include "handlers/class_dialogues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "db/classes.h"
#include "handlers/analysis_notes.h"
#include "handlers/class_edits.h"
#include "handlers/limits.h"
#include "handlers/template_dialogues.h"
#include "support/step_table.h"
#include "support/texts.h"

namespace {

using handlers::Request;
using handlers::Text;
using rendered::Asking;
using rendered::Deleted;
using rendered::Format;
using rendered::kNotLogged;
using rendered::Logged;
using rendered::ReadFailure;
using rendered::Sent;
using rendered::Shown;
using telegram::InlineKeyboard;
using testsupport::InEnglish;

// Cut to 32 bits this would become 705032705, so an ID narrowed on its way into a write or a log
// line shows as a wrong number in the expected outcomes.
constexpr std::int64_t kTeacher = 5'000'000'001;  // needs more than 32 bits

const std::string kClassPrompt = InEnglish(Text::kClassDetailsPrompt);

// Each button is its label followed by the data sent back when it is pressed. The label is the
// same on both keyboards, so the data alone decides where the teacher lands; "Return to classes."
// is what the ReturnToClasses row below sends.
const InlineKeyboard kToClasses = {{{"Return back", "Return to classes."}}};
const InlineKeyboard kToMainMenu = {{{"Return back", "Return to the main menu."}}};

// The list after a removal, and what stands in for it when it fails.
const Shown kClassesAfterRemoval{"classes",
                                 Format(handlers::kClassesAfterRemovalFailed),
                                 {Sent{InEnglish(Text::kSystemError), {}, kNotLogged}}};

TEST(ReadClassAnswerTest, AcceptsANameLineAndAStrictGradeAfterTrimmingTheWholeAnswer) {
  // Two shapes are accepted. With two lines, the first is the name exactly as typed and the second
  // the grade, sign allowed. With one line, the last run of blanks parts them: "7 А\t 7" gives the
  // name "7 А" and the grade 7.
  struct Case {
    const char* what;
    std::string text;
    std::string name;
    std::int64_t grade;
  } cases[] = {
      {"two lines", "11.01-E1\n11", "11.01-E1", 11},
      {"a trailing line break", "11.01-E1\n11\n", "11.01-E1", 11},
      {"white space around the whole answer", " \t 9A\n-3 \n\n", "9A", -3},
      {"blanks at the end of the name stay", "9A  \n+11", "9A  ", 11},
      {"blanks inside the name stay", "9 A\n9", "9 A", 9},
      {"a carriage return ends the name as typed", "A\r\n11", "A\r", 11},
      {"the largest grade", "X\n9223372036854775807", "X", 9223372036854775807},
      {"one line: a name, a blank and the grade", "7А 7", "7А", 7},
      {"one line: blanks inside the name stay", "7 А\t 7", "7 А", 7},
      {"one line with a school's code", " 11.01-E1   11 ", "11.01-E1", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Trimming touches the ends of the whole answer and not the line break in the middle. " \t
    // 9A\n-3 \n\n" becomes "9A\n-3", whereas the blanks in "9A  \n+11" stand inside the answer and
    // stay in the name.
    auto answer = handlers::ReadClassAnswer(c.text);
    // An unset reprompt is the sign of acceptance; the name and grade are to be used only then.
    EXPECT_EQ(answer.reprompt, std::nullopt);
    EXPECT_EQ(answer.name, c.name);
    EXPECT_EQ(answer.grade, c.grade);
  }
}

TEST(ReadClassAnswerTest, AsksAgainForTheOrderOrForANumericGrade) {
  // Which prompt comes back depends on the shape. An answer that is not two lines, nor one line
  // with a name, a blank and an unsigned number, gets the order prompt. Two lines whose second is
  // not a strict number get the grade prompt: " 11" fails for its leading blank, and
  // 9223372036854775808 is one more than the largest grade accepted above.
  struct Case {
    const char* what;
    std::string text;
    Text reprompt;
  } cases[] = {
      {"one line", "11.01-E1", Text::kClassOrderPrompt},
      {"one line without a blank before its number", "7А7", Text::kClassOrderPrompt},
      {"one line of a grade alone", "7", Text::kClassOrderPrompt},
      {"one line with a signed grade", "7А +7", Text::kClassOrderPrompt},
      {"an empty middle line makes three", "11.01-E1\n\n11", Text::kClassOrderPrompt},
      {"three lines", "A\n11\nB", Text::kClassOrderPrompt},
      {"nothing but white space", " \n ", Text::kClassOrderPrompt},
      {"a blank before the grade", "11.01-E1\n 11", Text::kClassGradePrompt},
      {"letters", "A\neleven", Text::kClassGradePrompt},
      {"a carriage return before the grade", "A\n\r11", Text::kClassGradePrompt},
      {"out of range", "A\n9223372036854775808", Text::kClassGradePrompt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = handlers::ReadClassAnswer(c.text);
    // Just the reprompt is compared. What name and grade hold after a refusal is not laid down, so
    // callers must not rely on them.
    EXPECT_EQ(answer.reprompt, c.reprompt);
  }
}

TEST(StudentPromptKeyboardTest, LeadsBackToTheCardOfTheClassAsWritten) {
  // The ID is handed over as text and not as a number; parsed and written again, "0012" would come
  // back as "12". The data is in the form that the ManageClass row below receives as its request.
  EXPECT_EQ(handlers::RenderKeyboard(handlers::Language::kEnglish,
                                     handlers::StudentPromptKeyboard("0012")),
            (InlineKeyboard{{{"Return back.", "Manage class with ID 0012"}}}));
}

TEST(ClassButtonStepsTest, PromptMoveTheStageOrShowAScreenWithoutReadingAnything) {
  // The way back from both student prompts. It keeps the zeros of the pressed button's ID, like
  // the stage those prompts set.
  const InlineKeyboard to_card = {{{"Return back.", "Manage class with ID 0012"}}};
  // Fields that a row does not name keep their defaults. The Manage row names no stage although
  // its request comes from "add students to class 12", because showing the card does not write
  // one. The student prompts put the class ID into the stage itself, which is where the next
  // message finds its class.
  struct Case {
    const char* what;
    handlers::Step step;
    Request request;
    // The actions in if_write_failed take the place of the ordinary ones and are not added to
    // them, which is why the Remove Class rows list the deletion of the old message in both.
    rendered::Outcome want;
  } cases[] = {
      {"Add Class asks for the class",
       handlers::AddClassPrompt,
       Asking(kTeacher, "Add Class Callback"),
       {.stage = "add_class",
        .actions = {Deleted{Format(handlers::kDeleteFailed)}, Sent{kClassPrompt, kToClasses}}}},
      {"Add Class from someone without a row logs it and asks all the same",
       handlers::AddClassPrompt,
       rendered::Unregistered(Asking(kTeacher, "Add Class Callback")),
       {.stage = "add_class",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Logged{"User with this id doesn't exist", common::Priority::kInfo},
                    Sent{kClassPrompt, kToClasses}}}},
      {"Remove Class asks for the ID; a failed stage write says so instead",
       handlers::RemoveClassPrompt,
       Asking(kTeacher, "Remove Class Callback"),
       {.stage = "remove_class",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kRemoveClassPrompt), kToClasses,
                         Format(handlers::kPromptSendFailed)}},
        .if_write_failed = {{Deleted{Format(handlers::kDeleteFailed)},
                             Sent{InEnglish(Text::kTryAgainLater), kToMainMenu,
                                  Format(handlers::kPromptSendFailed)}}}}},
      {"Remove Class from someone without a row tells them to register",
       handlers::RemoveClassPrompt,
       rendered::Unregistered(Asking(kTeacher, "Remove Class Callback")),
       {.stage = "remove_class",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Logged{"User with ID 5000000001 doesn't exist", common::Priority::kInfo},
                    Sent{"You are not registered to this bot. Please enter /start to register to "
                         "the bot.",
                         kToClasses, Format(handlers::kPromptSendFailed)}},
        .if_write_failed = {{Deleted{Format(handlers::kDeleteFailed)},
                             Sent{InEnglish(Text::kTryAgainLater), kToMainMenu,
                                  Format(handlers::kPromptSendFailed)}}}}},
      {"Return back leaves the dialogue for the list",
       handlers::ReturnToClasses,
       Asking(kTeacher, "Return to classes."),
       {.stage = "main",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Shown{"classes", Format(handlers::kClassesFailed)}},
        .write_failure_log = kNotLogged}},
      {"Manage shows the card of the ID pressed and leaves the stage",
       handlers::ManageClass,
       Asking(kTeacher, "Manage class with ID 12", "add students to class 12"),
       {.actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Shown{"class 12", Format(handlers::kClassFailed)}}}},
      {"Add Students replaces the card with the prompt, the ID kept as written",
       handlers::AddStudentsPrompt,
       Asking(kTeacher, "Add Students to class 0012"),
       {.stage = "add students to class 0012",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kStudentNamesPrompt), to_card,
                         Format(handlers::kStudentPromptSendFailed)}},
        .write_failure_log = Format(handlers::kStudentStageWriteFailed)}},
      {"Remove Students keeps the card the number is read from",
       handlers::RemoveStudentsPrompt,
       Asking(kTeacher, "Remove Students from class 0012"),
       {.stage = "remove students from class 0012",
        .actions = {Sent{InEnglish(Text::kStudentNumberPrompt), to_card,
                         Format(handlers::kStudentPromptSendFailed)}},
        .write_failure_log = Format(handlers::kStudentStageWriteFailed)}},
  };
  // Steps take a pool by their signature, so one without a connection is passed; no row expects
  // anything to be read.
  auto pool = rendered::Unconnected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(c.step(c.request, *pool), c.want);
  }
}

TEST(AddClassStepTest, StoresAValidAnswerAndShowsTheListOnlyAfterTheTeacherSawTheReply) {
  // A refused answer names neither a write nor a stage, so the dialogue stays at add_class and the
  // teacher's next message is read as another try, with the button back to the classes as the way
  // out. An accepted one stores the name with its trailing blanks, "9A  ", and moves to main.
  struct Case {
    const char* what;
    std::string text;
    rendered::Outcome want;
  } cases[] = {
      {"a name and a grade",
       "9A  \n-3\n",
       {.writes = {db::AddClass(kTeacher, "9A  ", -3)},
        .stage = "main",
        .actions =
            {Sent{.text = InEnglish(Text::kClassAdded),
                  .stage_if_failed = "add_class",
                  .stop_if_failed = true},
             Shown{"classes", kNotLogged, {Sent{InEnglish(Text::kTryAgainLater), {}, kNotLogged}}}},
        .if_write_failed = {{Sent{InEnglish(Text::kErrorOccured)}}}}},
      {"not two lines",
       "9A",
       {.actions = {Sent{
            "Please enter the class information in the correct order: \n\t\tClass Name "
            "(e.g 11.01-E1)\n\t\tGrade in numbers (e.g. 11)",
            kToClasses}}}},
      {"a grade that is not a number",
       "9A\nnine",
       {.actions = {Sent{
            "Grade should be a number: \n\t\tClass Name (e.g 11.01-E1)\n\t\tGrade (e.g. "
            "11)\nTry again",
            kToClasses}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stage is passed along with the text, as it would be for a real message. Should the
    // confirmation fail to go out, the expected outcome returns to this same stage and leaves the
    // list unshown.
    rendered::ExpectOutcome(
        handlers::DecideAddClass(Asking(kTeacher, c.text, "add_class"), std::size_t{0}), c.want);
  }
}

TEST(RemoveClassStepTest, RemovesATypedIDOfAnOwnClassAndOtherwiseKeepsAsking) {
  // The result of the read is given by the row, so three cases can be played without a database: a
  // class found, the zero record that stands for no such class, and a failed read. The last is
  // logged before the teacher gets a general reply, and the details of the failure stay out of
  // that reply.
  struct Case {
    const char* what;
    std::string text;
    common::Result<models::Class> found;
    rendered::Outcome want;
  } cases[] = {
      {"the teacher's class",
       "+5",
       models::Class{5, "9A", 9, kTeacher},
       {.writes = {db::RemoveClass(kTeacher, 5)},
        .stage = "main",
        .actions = {Sent{InEnglish(Text::kClassRemoved), {}, Format(handlers::kRemovalSendFailed)},
                    kClassesAfterRemoval},
        .if_write_failed = {{Sent{InEnglish(Text::kSomethingWentWrong), kToClasses,
                                  Format(handlers::kRemovalSendFailed)}}}}},
      {"no such class of the teacher's (the zero record)",
       "5",
       models::Class{},
       {.actions = {Sent{InEnglish(Text::kNoSuchClass), kToClasses,
                         Format(handlers::kRemovalSendFailed)}}}},
      {"the class could not be read",
       "5",
       common::Fail(ReadFailure("reading a class")),
       {.actions = {Logged{
                        "FATAL: terminating connection (SQLSTATE 57P01) (while reading a class)"},
                    Sent{InEnglish(Text::kSomethingWentWrong), kToClasses,
                         Format(handlers::kRemovalSendFailed)}}}},
      // Refused before anything is read.
      {"not an integer",
       "5 ",
       models::Class{},
       {.actions = {Sent{InEnglish(Text::kClassIDNotInteger), kToMainMenu,
                         Format(handlers::kRemovalSendFailed)}}}},
  };
  // Used by the row whose text is no number; the others go straight to the decision with the class
  // given in the row.
  auto pool = rendered::Unconnected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Request request = Asking(kTeacher, c.text, "remove_class");
    // "+5" parses to 5 and is accepted, while "5 " with its trailing blank is not: a typed ID is
    // not trimmed.
    auto id = common::ParseInt64(c.text);
    // A typed number goes to the decision along with the row's class. Text that is no number goes
    // through the whole step instead, which shows that the refusal comes before the read, so the
    // class in that row plays no part.
    rendered::ExpectOutcome(id ? handlers::DecideRemoveClass(request, *id, c.found)
                               : handlers::RemoveClassStep(request, *pool),
                            c.want);
  }
}

TEST(DeleteClassTest, RemovesTheCardsClassOrShowsTheCardAgain) {
  // The card is deleted first in every case, so wherever the class is not removed the card has to
  // be shown again at the end; otherwise the teacher would be left with a reply and no screen. For
  // the same reason the replies carry no keyboard, unlike those to a typed ID, which are the last
  // thing sent when the removal fails.
  struct Case {
    const char* what;
    common::Result<models::Class> found;
    rendered::Outcome want;
  } cases[] = {
      {"the teacher's class",
       models::Class{5, "9A", 9, kTeacher},
       {.writes = {db::RemoveClass(kTeacher, 5)},
        .stage = "main",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kClassRemoved), {}, Format(handlers::kRemovalSendFailed)},
                    kClassesAfterRemoval},
        .if_write_failed =
            {{Deleted{Format(handlers::kDeleteFailed)},
              Sent{InEnglish(Text::kSomethingWentWrong), {}, Format(handlers::kRemovalSendFailed)},
              Shown{"class 5", Format(handlers::kClassFailed)}}}}},
      {"a class already gone",
       models::Class{},
       {.actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kNoSuchClass), {}, Format(handlers::kRemovalSendFailed)},
                    Shown{"class 5", Format(handlers::kClassFailed)}}}},
      {"the class could not be read",
       common::Fail(ReadFailure("reading a class")),
       {.actions =
            {Deleted{Format(handlers::kDeleteFailed)},
             Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading a class)"},
             Sent{InEnglish(Text::kSomethingWentWrong), {}, Format(handlers::kRemovalSendFailed)},
             Shown{"class 5", Format(handlers::kClassFailed)}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The ID is passed by itself next to the button's data. It is used for the screen "class 5"
    // even when no class was found or the read failed, as there is then no record to take it from.
    rendered::ExpectOutcome(
        handlers::DecideDeleteClass(Asking(kTeacher, "Delete Class 5"), 5, c.found), c.want);
  }
}

TEST(AddStudentsStepTest, AddsEveryLineButBlankOnesCleanedTogetherAndThenShowsTheCard) {
  // The text has four lines. The second is empty and the third holds only white space, so both are
  // dropped; the fourth loses its blanks and the carriage return and becomes "Boris Petrov". That
  // leaves two writes for class 5, whose ID comes from the stage. The dialogue ends at main
  // whether or not the writes succeed, and the card is shown either way.
  rendered::ExpectOutcome(
      handlers::DecideAddStudents(
          Asking(kTeacher, "Anna\n\n \t\n  Boris Petrov \r", "add students to class 5"),
          std::vector<std::string>{}),
      {.writes = {db::AddStudentToUser(kTeacher, 5, "Anna"),
                  db::AddStudentToUser(kTeacher, 5, "Boris Petrov")},
       .stage = "main",
       .actions = {Sent{InEnglish(Text::kStudentsAdded), {}, Format(handlers::kMessageSendFailed)},
                   Shown{"class 5", Format(handlers::kClassesFailed)}},
       .write_failure_log = Format(handlers::kAddStudentFailed),
       .if_write_failed =
           {{Sent{InEnglish(Text::kTryAgainLater), {}, Format(handlers::kMessageSendFailed)},
             Shown{"class 5", Format(handlers::kClassesFailed)}}},
       .stage_if_write_failed = "main"});
}

// Telegram's apps send a list longer than one message in parts: a list that
// fills a message keeps the dialogue open for the next part.
TEST(AddStudentsStepTest, AListThatFillsAMessageKeepsTheDialogueOpenForItsNextPart) {
  // Built until it measures at least 3946 UTF-16 units, 150 short of the 4096 a Telegram message
  // can hold. A line adds some 40 units, so the list ends close above that mark and still fits one
  // message.
  std::string list;
  // Each name once: a name twice is added once.
  for (int n = 1; common::Utf16Length(list) < 4096 - 150; ++n) {
    // The running number keeps the names apart, and the Cyrillic letters make bytes and UTF-16
    // units differ: such a letter is two bytes in UTF-8 but one unit, so a limit counted in bytes
    // would be reached far too early.
    list += "Нурланова-Ахметова Айгерим Серікқызы " + std::to_string(n) + "\n";
  }
  auto outcome = handlers::DecideAddStudents(Asking(kTeacher, list, "add students to class 5"),
                                             std::vector<std::string>{});
  // The stage stays what it was, with the class ID in it, so the next message is taken as more
  // names for class 5.
  EXPECT_EQ(outcome.stage, "add students to class 5");
  // With at(), an outcome without actions ends the test by an exception instead of reading past
  // the end; std::get does the same if the first action is not a sent message.
  auto reply = rendered::Render(outcome).actions.at(0);
  // The usual confirmation comes first, and the invitation to go on is joined to it in the same
  // message, not sent as a second one.
  EXPECT_EQ(std::get<Sent>(reply).text,
            InEnglish(Text::kStudentsAdded) + InEnglish(Text::kStudentsMayGoOn));
  // The same names cut to 1000 bytes, which is between 500 and 600 UTF-16 units. Being far from a
  // full message, the list closes the dialogue, so it is the length and not the kind of names that
  // decides.
  auto shorter =
      handlers::DecideAddStudents(Asking(kTeacher, list.substr(0, 1000), "add students to class 5"),
                                  std::vector<std::string>{});
  EXPECT_EQ(shorter.stage, "main");
}

TEST(RemoveStudentTest, RemovesTheStudentAtTheCardsPositionAndAlwaysShowsTheCardAgain) {
  // The IDs 21 to 23 are nothing like the positions 1 to 3, so a typed position used as an ID by
  // mistake cannot pass. Positions count from 1 in the order of this list: "3" means Vera, whose
  // ID 23 appears in the expected write.
  std::vector<models::Student> students = {
      {21, "Anna", 5, {}, kTeacher}, {22, "Boris", 5, {}, kTeacher}, {23, "Vera", 5, {}, kTeacher}};
  // Every answer ends the dialogue with its reply and the card.
  auto replied = [](const std::string& text) {
    // Success, refusal and a failed write differ just in the words, so this builds the pair of
    // actions for them. The read failure is spelled out in its row, because a log entry comes
    // before the reply there.
    return std::vector<rendered::Done>{Sent{text, {}, Format(handlers::kMessageSendFailed)},
                                       Shown{"class 5", Format(handlers::kClassesFailed)}};
  };
  // Valid positions run from 1 to the number of students, so 0 and 4 are refused on either side of
  // the three. "2 " is refused for its blank although there is a second student. Unlike the typed
  // class ID, a wrong answer here does not keep asking: each row ends at main, and the card
  // follows so that the teacher can start again from it.
  struct Case {
    const char* what;
    std::string text;
    common::Result<std::vector<models::Student>> read;
    rendered::Outcome want;
  } cases[] = {
      {"the last position",
       "3",
       students,
       {.writes = {db::RemoveStudentByClassID(kTeacher, 5, 23)},
        .stage = "main",
        .actions = replied(InEnglish(Text::kStudentRemoved)),
        .if_write_failed = replied(InEnglish(Text::kTryAgainLater)),
        .stage_if_write_failed = "main"}},
      {"position 0",
       "0",
       students,
       {.stage = "main", .actions = replied(InEnglish(Text::kNoSuchStudent))}},
      {"past the last position",
       "4",
       students,
       {.stage = "main", .actions = replied(InEnglish(Text::kNoSuchStudent))}},
      {"not an integer",
       "2 ",
       students,
       {.stage = "main", .actions = replied(InEnglish(Text::kStudentNumberNotInteger))}},
      {"the students could not be read",
       "2",
       common::Fail(ReadFailure("reading the students of a class")),
       {.stage = "main",
        .actions = {Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading the "
                           "students of a class)"},
                    Sent{InEnglish(Text::kTryAgainLater), {}, Format(handlers::kMessageSendFailed)},
                    Shown{"class 5", Format(handlers::kClassesFailed)}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(handlers::DecideRemoveStudent(
                                Asking(kTeacher, c.text, "remove students from class 5"), c.read),
                            c.want);
  }
}

// The store takes a text as a C string, so a NUL in a typed text would cut
// a name or a note short where it stands. Each step that stores what was
// typed refuses such a text with the very reply it gives a malformed answer,
// and stores nothing; without the NUL the same text would be stored.
std::string WithNul(std::string before, std::string_view after) {
  // The NUL is added as a single character because a C string literal converted to std::string
  // would end at it. WithNul("7", "A\n7") is five characters long: 7, NUL, A, a line break and 7.
  // An empty second part puts the NUL at the very end.
  return before + '\0' + std::string(after);
}

models::Template HalfMadeTemplate() {
  models::Template found;
  found.ID = 12;
  found.Name = "Essay";
  found.UserID = kTeacher;
  found.Header = {"7", "1", "BSB"};
  return found;
}

// Its ID 9 agrees with the stage "AnalysisNotes_9_0" in the table below, and its owner is the
// teacher who asks, so that the note without the NUL is one the step will store.
models::Assessment NotedAssessment() {
  models::Assessment assessment;
  assessment.ID = 9;
  assessment.UserID = kTeacher;
  assessment.ClassName = "7A";
  assessment.TemplateID = 12;
  assessment.TemplateName = "Essay";
  assessment.Date = "2026-10-20";
  return assessment;
}

TEST(TypedTextTest, ATextHoldingANulIsRefusedAsMalformedByEveryStepThatStoresIt) {
  using Decide = handlers::Outcome (*)(const Request&);
  // Each row carries one text for three runs: as typed with the NUL, a malformed answer to compare
  // the refusal with, and the typed text once its NUL is taken out. The malformed one fails for
  // its shape alone, such as "7A" without a grade or a template header of three lines instead of
  // four.
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing. They give each
    // decision the data that would otherwise be read first, which brings functions with different
    // parameters under one signature.
    Decide decide;
    std::string stage;
    std::string typed;      // holds a NUL
    std::string malformed;  // an answer the step refuses for its shape
  } cases[] = {
      {"a class's name",
       [](const Request& r) { return handlers::DecideAddClass(r, std::size_t{0}); }, "add_class",
       WithNul("7", "A\n7"), "7A"},
      {"a class's grade",
       [](const Request& r) { return handlers::DecideAddClass(r, std::size_t{0}); }, "add_class",
       WithNul("7A\n7", ""), "7A"},
      {"a student's name among others",
       [](const Request& r) { return handlers::DecideAddStudents(r, std::vector<std::string>{}); },
       "add students to class 5", WithNul("Anna\nBo", "ris"), ""},
      {"a pupil's new name",
       [](const Request& r) {
         // One pupil is on the list, so the position 1 in "1 Anna Petrova" is valid and the
         // refusal cannot come from a position out of range.
         return handlers::DecideRenamePupil(
             r, std::vector<models::Student>{{.ID = 21, .Name = "Anna"}});
       },
       "rename pupil in class 5", WithNul("1 Ann", "a Petrova"), "1"},
      {"a template's name",
       [](const Request& r) {
         // The header is read from the request inside the lambda, so each of the three runs has
         // its own text parsed; an answer read once beforehand would be the same for all of them.
         return handlers::DecideTemplateHeader(r, handlers::ReadHeaderAnswer(r.text), 12);
       },
       "add_template", WithNul("Es", "say\n7\n1\nBSB"), "Essay\n7\n1"},
      {"a template's exam type",
       [](const Request& r) {
         return handlers::DecideTemplateHeader(r, handlers::ReadHeaderAnswer(r.text), 12);
       },
       "add_template", WithNul("Essay\n7\n1\nBS", "B"), "Essay\n7\n1"},
      {"a note for the analysis",
       [](const Request& r) { return handlers::DecideNoteMessage(r, NotedAssessment()); },
       "AnalysisNotes_9_0", WithNul("Late ", "for class"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An ASSERT, since a row whose text had lost its NUL would prove nothing in the checks that
    // follow.
    ASSERT_TRUE(handlers::HoldsNul(c.typed));
    handlers::Outcome refused = c.decide(Asking(kTeacher, c.typed, c.stage));
    EXPECT_TRUE(refused.writes.empty());
    // The refusal is compared with the outcome for the malformed answer at the same stage, and not
    // with a fixed text, so a reworded prompt needs no change here.
    rendered::ExpectOutcome(refused,
                            rendered::Render(c.decide(Asking(kTeacher, c.malformed, c.stage))));
    // The counterpart that shows the NUL alone was the reason: taken out, "7", NUL, "A\n7" becomes
    // "7A\n7", and the same step now has something to write.
    EXPECT_FALSE(c.decide(Asking(kTeacher, handlers::WithoutNul(c.typed), c.stage)).writes.empty());
  }
}

}  // namespace
