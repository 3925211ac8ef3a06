// Class and student journeys through the real bot: the emulator plays
// Telegram, the database is real, and every reply is checked with its keyboard
// and the stage it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handlers/class_screens.h"
#include "handlers/screen.h"
#include "models/records.h"
#include "support/bot_harness.h"
#include "support/bot_log.h"
#include "support/texts.h"
#include "support/transcript.h"

namespace {

using handlers::Text;
using testsupport::BotHarness;
using testsupport::InEnglish;
using Lines = std::vector<std::string>;
using testsupport::Buttons;
using testsupport::InlineRows;
using testsupport::SendLine;
using testsupport::Transcript;

const std::string kAddClassPrompt = InEnglish(Text::kClassDetailsPrompt);
const std::string kOrderPrompt = InEnglish(Text::kClassOrderPrompt);
const std::string kGradePrompt = InEnglish(Text::kClassGradePrompt);
const std::string kNoSuchClass = InEnglish(Text::kNoSuchClass);
const std::string kNoSuchStudent = InEnglish(Text::kNoSuchStudent);
const Buttons kToClasses = {{{InEnglish(Text::kReturnBack), "Return to classes."}}};
const Buttons kToMainMenu = {{{InEnglish(Text::kReturnBack), "Return to the main menu."}}};

std::string Answer(const std::string& data) { return "answer: " + data; }
const std::string kDeletePressed = "delete: the pressed message";

const std::vector<std::pair<std::string, std::string>> kListFirstRow = {
    {InEnglish(Text::kAddClassButton), "Add Class Callback"},
    {InEnglish(Text::kRemoveClassButton), "Remove Class Callback"}};
const std::string kNoClassesList =
    SendLine(InEnglish(Text::kClassesHeader) + InEnglish(Text::kNoClasses), {kListFirstRow});

// The buttons of the card asked for with id.
Buttons CardButtons(const std::string& id) {
  return {{{"Add Students", "Add Students to class " + id},
           {"Remove Students", "Remove Students from class " + id}},
          {{"📄 From a file", "Class list file " + id}},
          {{"Delete Class", "Delete Class " + id}},
          {{"🗂 Assessments", "Assessments of class " + id}},
          {{"Return back", "Return to classes."}}};
}

// The class list: one line for each class, given as {name, grade, ID}.
std::string ClassList(const std::vector<std::array<std::string, 3>>& classes) {
  std::string text = InEnglish(Text::kClassesHeader);
  int number = 0;
  for (const auto& [name, grade, id] : classes) {
    text += InEnglish(Text::kClassLine,
                      {{"number", ++number}, {"name", name}, {"grade", grade}, {"id", id}});
  }
  return text;
}

// The card of a class with its students' names, in their order.
std::string ClassCard(const std::string& name, const std::string& grade, const std::string& id,
                      const Lines& students = {}) {
  std::string text =
      InEnglish(Text::kClassCard, {{"name", name},
                                   {"grade", grade},
                                   {"id", id},
                                   {"count", static_cast<std::int64_t>(students.size())}});
  if (!students.empty()) text += InEnglish(Text::kStudentsHeader);
  int number = 0;
  for (const auto& student : students) {
    text += InEnglish(Text::kStudentLine, {{"number", ++number}, {"name", student}});
  }
  return text;
}

// The card of a class the user does not have: the zero record.
std::string EmptyCard(const std::string& asked) {
  return SendLine(ClassCard("", "0", "0"), CardButtons(asked));
}

Buttons StudentPromptButtons(const std::string& id) {
  return {{{"Return back.", "Manage class with ID " + id}}};
}

class ClassJourneys : public testsupport::TeacherTest {
 protected:
  ClassJourneys() : TeacherTest(BotHarness::MakeUser(9'200'000'001)) {}
  std::vector<emulator::User> Registered() const override { return {teacher, intruder}; }

  emulator::User intruder = BotHarness::MakeUser(9'200'000'002, "Intruder");

  // What the bot did for one text.
  Lines Say(const emulator::User& user, const std::string& text) {
    harness().SendText(user, text);
    return Transcript(harness().Sync(), 0);
  }

  // What the bot did for a press on the labelled button of the latest shown
  // message that has one.
  Lines Tap(const emulator::User& user, const std::string& label) {
    std::int64_t pressed = 0;
    for (const auto& message : harness().api().Messages(user.id)) {
      if (message.from_bot && !message.deleted && message.FindButton(label)) {
        pressed = message.message_id;
      }
    }
    auto query = harness().Press(user, label);
    EXPECT_TRUE(query) << query.error().text;
    if (!query) return {};
    return Transcript(harness().Sync(), pressed);
  }

  // What the bot did for a press carrying data of the user's choosing.
  Lines Forge(const emulator::User& user, const std::string& data) {
    auto message = harness().api().LastBotMessage(user.id);
    auto query = harness().PressData(user, data);
    EXPECT_TRUE(query) << query.error().text;
    if (!query || !message) return {};
    return Transcript(harness().Sync(), message->message_id);
  }

  std::string Stage(const emulator::User& user) {
    auto stage = harness().Stage(user.id);
    EXPECT_TRUE(stage) << stage.error().text;
    return stage.value_or("<no stage>");
  }

  Lines Rows(const std::string& sql) {
    auto rows = harness().Query(sql);
    EXPECT_TRUE(rows) << rows.error().text;
    Lines out;
    for (const auto& row : rows.value_or(std::vector<BotHarness::Row>{})) {
      std::string line;
      for (const auto& value : row) line += (line.empty() ? "" : "|") + value.value_or("NULL");
      out.push_back(line);
    }
    return out;
  }
  Lines Classes() { return Rows("SELECT id, name, grade, user_id FROM classes ORDER BY id"); }
  Lines Students() { return Rows("SELECT id, name, class_id, user_id FROM students ORDER BY id"); }

  void Truncate() {
    ASSERT_TRUE(harness().Query("TRUNCATE classes, students RESTART IDENTITY CASCADE"));
  }

  // Rows made behind the bot's back, for journeys that start from them.
  std::string AddClass(const emulator::User& user, const std::string& name, int grade) {
    return std::to_string(harness().InsertClass(user.id, name, grade));
  }
  void AddStudents(const emulator::User& user, const std::string& class_id, const Lines& names) {
    harness().InsertStudents(user.id, std::stoll(class_id), names);
  }

  std::string Teacher() const { return std::to_string(teacher.id); }
};

TEST_F(ClassJourneys, AddingAClassTakesANameLineAndAGradeLine) {
  struct Case {
    const char* what;
    std::string answer;
    Lines replies;       // what the answer brings; the class list is ID 1 when stored
    std::string stored;  // the row, empty when nothing is stored
  } cases[] = {
      {"two lines",
       "11.01-E1\n11",
       {SendLine(InEnglish(Text::kClassAdded)),
        SendLine(ClassList({{"11.01-E1", "11", "1"}}),
                 {kListFirstRow, {{"Manage 11.01-E1 - ID: 1", "Manage class with ID 1"}}})},
       "1|11.01-E1|11|"},
      {"a trailing line break is trimmed away",
       "11.01-E1\n11\n",
       {SendLine(InEnglish(Text::kClassAdded)),
        SendLine(ClassList({{"11.01-E1", "11", "1"}}),
                 {kListFirstRow, {{"Manage 11.01-E1 - ID: 1", "Manage class with ID 1"}}})},
       "1|11.01-E1|11|"},
      {"blanks at the end of the name stay",
       "  9A \n-3",
       {SendLine(InEnglish(Text::kClassAdded)),
        SendLine(ClassList({{"9A ", "-3", "1"}}),
                 {kListFirstRow, {{"Manage 9A  - ID: 1", "Manage class with ID 1"}}})},
       "1|9A |-3|"},
      {"a plus sign is a sign",
       "9A\n+11",
       {SendLine(InEnglish(Text::kClassAdded)),
        SendLine(ClassList({{"9A", "11", "1"}}),
                 {kListFirstRow, {{"Manage 9A - ID: 1", "Manage class with ID 1"}}})},
       "1|9A|11|"},
      {"an empty middle line makes three lines",
       "11.01-E1\n\n11",
       {SendLine(kOrderPrompt, kToClasses)},
       ""},
      {"a single line", "11.01-E1", {SendLine(kOrderPrompt, kToClasses)}, ""},
      {"a blank before the grade", "11.01-E1\n 11", {SendLine(kGradePrompt, kToClasses)}, ""},
      {"a grade in words", "11.01-E1\neleven", {SendLine(kGradePrompt, kToClasses)}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Truncate();
    EXPECT_EQ(Say(teacher, "📚 Classes"), Lines{kNoClassesList});
    EXPECT_EQ(Tap(teacher, "Add Class"), (Lines{Answer("Add Class Callback"), kDeletePressed,
                                                SendLine(kAddClassPrompt, kToClasses)}));
    EXPECT_EQ(Stage(teacher), "add_class");

    EXPECT_EQ(Say(teacher, c.answer), c.replies);
    if (c.stored.empty()) {
      EXPECT_EQ(Classes(), Lines{});
      EXPECT_EQ(Stage(teacher), "add_class") << "a refused answer keeps the dialogue open";
    } else {
      EXPECT_EQ(Classes(), Lines{c.stored + Teacher()});
      EXPECT_EQ(Stage(teacher), "main");
    }
  }
}

TEST_F(ClassJourneys, RemovingAClassByTypedIdKeepsAskingUntilAClassIsRemoved) {
  AddClass(teacher, "9A", 9);
  AddClass(teacher, "10B", 10);
  std::string foreign = AddClass(intruder, "Secret", 5);
  ASSERT_EQ(foreign, "3");

  EXPECT_EQ(Say(teacher, "📚 Classes"),
            Lines{SendLine(ClassList({{"9A", "9", "1"}, {"10B", "10", "2"}}),
                           {kListFirstRow,
                            {{"Manage 9A - ID: 1", "Manage class with ID 1"}},
                            {{"Manage 10B - ID: 2", "Manage class with ID 2"}}})});
  EXPECT_EQ(Tap(teacher, "Remove Class"),
            (Lines{Answer("Remove Class Callback"), kDeletePressed,
                   SendLine(InEnglish(Text::kRemoveClassPrompt), kToClasses)}));

  struct Step {
    const char* what;
    std::string text;
    Lines replies;
    std::string stage;
  } steps[] = {
      {"letters",
       "one",
       {SendLine(InEnglish(Text::kClassIDNotInteger), kToMainMenu)},
       "remove_class"},
      {"a blank around the number",
       "1 ",
       {SendLine(InEnglish(Text::kClassIDNotInteger), kToMainMenu)},
       "remove_class"},
      {"another user's class", foreign, {SendLine(kNoSuchClass, kToClasses)}, "remove_class"},
      {"no such class", "99", {SendLine(kNoSuchClass, kToClasses)}, "remove_class"},
      {"the user's class",
       "1",
       {SendLine(InEnglish(Text::kClassRemoved)),
        SendLine(ClassList({{"10B", "10", "2"}}),
                 {kListFirstRow, {{"Manage 10B - ID: 2", "Manage class with ID 2"}}})},
       "main"},
      {"a number in main is nobody's input", "2", {}, "main"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(Say(teacher, step.text), step.replies);
    EXPECT_EQ(Stage(teacher), step.stage);
  }
  EXPECT_EQ(Classes(),
            (Lines{"2|10B|10|" + Teacher(), "3|Secret|5|" + std::to_string(intruder.id)}));
}

TEST_F(ClassJourneys, DeletingFromTheCardRemovesTheClassAndAGoneClassShowsAnEmptyCard) {
  std::string id = AddClass(teacher, "9A", 9);
  AddStudents(teacher, id, {"Anna", "Boris"});
  std::string kept = AddClass(teacher, "10B", 10);
  AddStudents(teacher, kept, {"Vera"});

  Say(teacher, "📚 Classes");
  EXPECT_EQ(Tap(teacher, "Manage 9A - ID: 1"),
            (Lines{Answer("Manage class with ID 1"), kDeletePressed,
                   SendLine(ClassCard("9A", "9", "1", {"Anna", "Boris"}), CardButtons("1"))}));
  EXPECT_EQ(
      Tap(teacher, "Delete Class"),
      (Lines{Answer("Delete Class 1"), kDeletePressed, SendLine(InEnglish(Text::kClassRemoved)),
             SendLine(ClassList({{"10B", "10", "2"}}),
                      {kListFirstRow, {{"Manage 10B - ID: 2", "Manage class with ID 2"}}})}));
  EXPECT_EQ(Stage(teacher), "main");
  EXPECT_EQ(Students(), Lines{"3|Vera|2|" + Teacher()}) << "the class's students go with it";

  // The same button again, pressed while another dialogue is open.
  Tap(teacher, "Add Class");
  EXPECT_EQ(Forge(teacher, "Delete Class 1"), (Lines{Answer("Delete Class 1"), kDeletePressed,
                                                     SendLine(kNoSuchClass), EmptyCard("1")}));
  EXPECT_EQ(Stage(teacher), "add_class");
  EXPECT_EQ(Classes(), Lines{"2|10B|10|" + Teacher()});
}

TEST_F(ClassJourneys, AddingStudentsTakesEveryLineAsANameAsTypedAndBlankLinesAddNothing) {
  std::string id = AddClass(teacher, "9A", 9);
  Say(teacher, "📚 Classes");
  Tap(teacher, "Manage 9A - ID: 1");
  EXPECT_EQ(Tap(teacher, "Add Students"),
            (Lines{Answer("Add Students to class 1"), kDeletePressed,
                   SendLine(InEnglish(Text::kStudentNamesPrompt), StudentPromptButtons("1"))}));
  EXPECT_EQ(Stage(teacher), "add students to class 1");

  EXPECT_EQ(Say(teacher, " Anna Karenina\n\nBoris  "),
            (Lines{SendLine(InEnglish(Text::kStudentsAdded)),
                   SendLine(ClassCard("9A", "9", "1", {" Anna Karenina", "Boris  "}),
                            CardButtons("1"))}));
  EXPECT_EQ(Stage(teacher), "main");
  EXPECT_EQ(Students(), (Lines{"1| Anna Karenina|1|" + Teacher(), "2|Boris  |1|" + Teacher()}));
}

// An edit is never taken as a dialogue's answer, each time it comes: the
// teacher is told to send the text again as a new message, nothing is
// stored, and the dialogue waits as it did. The text sent anew is taken.
TEST_F(ClassJourneys, EveryEditInADialogueIsAnsweredAndNothingOfItIsStored) {
  const Lines kNotRead = {SendLine(InEnglish(Text::kEditNotRead))};
  auto edit = [&](const emulator::Message& sent, const std::string& text) {
    EXPECT_TRUE(harness().api().EditText(teacher, sent.message_id, text));
    return Transcript(harness().Sync(), 0);
  };
  Say(teacher, "📚 Classes");
  Tap(teacher, "Add Class");
  auto refused = harness().SendText(teacher, "9A");
  EXPECT_EQ(Transcript(harness().Sync(), 0), (Lines{SendLine(kOrderPrompt, kToClasses)}));
  // The same message edited twice: both edits are answered.
  EXPECT_EQ(edit(refused, "9A\n9"), kNotRead);
  EXPECT_EQ(edit(refused, "9B\n9"), kNotRead);
  EXPECT_EQ(Classes(), Lines{});
  EXPECT_EQ(Stage(teacher), "add_class");
  EXPECT_EQ(Say(teacher, "9A\n9").front(), SendLine(InEnglish(Text::kClassAdded)));
  EXPECT_EQ(Classes(), Lines{"1|9A|9|" + Teacher()});

  // Naming students: an edit of the names already added adds nothing more.
  Tap(teacher, "Manage 9A - ID: 1");
  Tap(teacher, "Add Students");
  auto names = harness().SendText(teacher, "Anna\nBoris");
  harness().Sync();
  Tap(teacher, "Add Students");
  EXPECT_EQ(edit(names, "Anna\nBoris\nVera"), kNotRead);
  EXPECT_EQ(Stage(teacher), "add students to class 1");
  EXPECT_EQ(Students(), (Lines{"1|Anna|1|" + Teacher(), "2|Boris|1|" + Teacher()}));

  // Idle, an edit is no news.
  Say(teacher, "🏡 Main Menu");
  EXPECT_EQ(edit(names, "Anna"), Lines{});
}

TEST_F(ClassJourneys, RemovingAStudentTakesItsNumberOnTheCardAndAlwaysEndsTheDialogue) {
  std::string id = AddClass(teacher, "9A", 9);
  AddStudents(teacher, id, {"Anna", "Boris", "Vera"});
  Say(teacher, "📚 Classes");
  Tap(teacher, "Manage 9A - ID: 1");
  const std::string full =
      SendLine(ClassCard("9A", "9", "1", {"Anna", "Boris", "Vera"}), CardButtons("1"));

  struct Case {
    const char* what;
    std::string number;
    Lines replies;
  } cases[] = {
      {"zero", "0", {SendLine(kNoSuchStudent), full}},
      {"a negative number", "-1", {SendLine(kNoSuchStudent), full}},
      {"above the count", "4", {SendLine(kNoSuchStudent), full}},
      {"not a number", "2 ", {SendLine(InEnglish(Text::kStudentNumberNotInteger)), full}},
      {"the second student; the third moves up",
       "2",
       {SendLine(InEnglish(Text::kStudentRemoved)),
        SendLine(ClassCard("9A", "9", "1", {"Anna", "Vera"}), CardButtons("1"))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The card stays under the prompt: the number is read from it.
    EXPECT_EQ(Tap(teacher, "Remove Students"),
              (Lines{Answer("Remove Students from class 1"),
                     SendLine(InEnglish(Text::kStudentNumberPrompt), StudentPromptButtons("1"))}));
    EXPECT_EQ(Stage(teacher), "remove students from class 1");
    EXPECT_EQ(Say(teacher, c.number), c.replies);
    EXPECT_EQ(Stage(teacher), "main");
  }
  EXPECT_EQ(Students(), (Lines{"1|Anna|1|" + Teacher(), "3|Vera|1|" + Teacher()}));
}

TEST_F(ClassJourneys, ReturnBackButtonsLeadToTheListOrTheCard) {
  std::string id = AddClass(teacher, "9A", 9);
  const std::string list =
      SendLine(ClassList({{"9A", "9", "1"}}),
               {kListFirstRow, {{"Manage 9A - ID: 1", "Manage class with ID 1"}}});
  const std::string card = SendLine(ClassCard("9A", "9", "1"), CardButtons("1"));

  // "Return back" under the class prompt ends the dialogue.
  Say(teacher, "📚 Classes");
  Tap(teacher, "Add Class");
  EXPECT_EQ(Tap(teacher, "Return back"),
            (Lines{Answer("Return to classes."), kDeletePressed, list}));
  EXPECT_EQ(Stage(teacher), "main");

  // "Return back" on the card does the same.
  Tap(teacher, "Manage 9A - ID: 1");
  EXPECT_EQ(Tap(teacher, "Return back"),
            (Lines{Answer("Return to classes."), kDeletePressed, list}));

  // "Return back." under a student prompt shows the card and leaves the
  // stage, so the next text still counts as names.
  Tap(teacher, "Manage 9A - ID: 1");
  Tap(teacher, "Add Students");
  EXPECT_EQ(Tap(teacher, "Return back."),
            (Lines{Answer("Manage class with ID 1"), kDeletePressed, card}));
  EXPECT_EQ(Stage(teacher), "add students to class 1");
  EXPECT_EQ(Say(teacher, "Anna"),
            (Lines{SendLine(InEnglish(Text::kStudentsAdded)),
                   SendLine(ClassCard("9A", "9", "1", {"Anna"}), CardButtons("1"))}));
}

TEST_F(ClassJourneys, TheClassesMenuTextLeavesAnyClassDialogue) {
  std::string id = AddClass(teacher, "9A", 9);
  const std::string list =
      SendLine(ClassList({{"9A", "9", "1"}}),
               {kListFirstRow, {{"Manage 9A - ID: 1", "Manage class with ID 1"}}});
  for (const char* prompt : {"Add Class", "Remove Class", "Add Students", "Remove Students"}) {
    SCOPED_TRACE(prompt);
    Say(teacher, "📚 Classes");
    if (std::string(prompt).find("Students") != std::string::npos)
      Tap(teacher, "Manage 9A - ID: 1");
    Tap(teacher, prompt);
    ASSERT_NE(Stage(teacher), "main");
    EXPECT_EQ(Say(teacher, "📚 Classes"), Lines{list});
    EXPECT_EQ(Stage(teacher), "main");
    EXPECT_EQ(Say(teacher, "1"), Lines{}) << "a later text is nobody's input";
  }
  EXPECT_EQ(Classes(), Lines{"1|9A|9|" + Teacher()});
  EXPECT_EQ(Students(), Lines{});
}

// A refused Bot API call is logged in the words of the step that made it, and
// the step goes on as far as it can.
TEST_F(ClassJourneys, RefusedCallsAreLoggedInEachStepsOwnWords) {
  AddClass(teacher, "9A", 9);
  AddClass(teacher, "Gone", 5);
  const std::string refusal = "Bad Request: refused on purpose";
  struct Case {
    const char* what;
    std::vector<std::string> before;  // moves up to the one that meets the refusal
    std::string method;               // whose next call is refused
    std::string move;
    std::string format;  // the log line without its date; "{}" is the refusal
    std::string stage;
  } cases[] = {
      {"deleting the list under Manage",
       {"📚 Classes"},
       "deleteMessage",
       "tap:Manage 9A - ID: 1",
       "An error occured while deleting a message: {}",
       "main"},
      {"the card under Manage",
       {"📚 Classes"},
       "sendMessage",
       "tap:Manage 9A - ID: 1",
       "An error occured in Class Query Method: {}",
       "main"},
      {"the list under Return back",
       {"📚 Classes", "tap:Manage 9A - ID: 1"},
       "sendMessage",
       "tap:Return back",
       "An error occured in Classes Query Method: {}",
       "main"},
      {"the class list on the menu text",
       {},
       "sendMessage",
       "📚 Classes",
       "An error occured in Classes Query Method: {}",
       "main"},
      {"the class prompt", {"📚 Classes"}, "sendMessage", "tap:Add Class", "{}", "add_class"},
      {"the confirmation of a new class keeps the dialogue open",
       {"📚 Classes", "tap:Add Class"},
       "sendMessage",
       "10B\n10",
       "{}",
       "add_class"},
      {"the removal prompt",
       {"📚 Classes"},
       "sendMessage",
       "tap:Remove Class",
       "An error occured while sending the message: {}",
       "remove_class"},
      {"the refusal of a typed ID",
       {"📚 Classes", "tap:Remove Class"},
       "sendMessage",
       "x",
       "An error occured while sending the message: {} ",
       "remove_class"},
      {"the confirmation of a removal by ID",
       {"📚 Classes", "tap:Remove Class"},
       "sendMessage",
       "2",
       "An error occured while sending the message: {} ",
       "main"},
      {"the reply to Delete Class",
       {"📚 Classes", "tap:Manage 9A - ID: 1"},
       "sendMessage",
       "press:Delete Class 77",
       "An error occured while sending the message: {} ",
       "main"},
      {"the student prompt",
       {"📚 Classes", "tap:Manage 9A - ID: 1"},
       "sendMessage",
       "tap:Remove Students",
       "Something went wrong while sending message: {}",
       "remove students from class 1"},
      {"the reply to student names",
       {"📚 Classes", "tap:Manage 9A - ID: 1", "tap:Add Students"},
       "sendMessage",
       "Anna",
       "An error occured while sending a message: {}",
       "main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Say(teacher, "🏡 Main Menu");
    auto act = [&](const std::string& move) {
      if (move.rfind("tap:", 0) == 0) return Tap(teacher, move.substr(4));
      if (move.rfind("press:", 0) == 0) return Forge(teacher, move.substr(6));
      return Say(teacher, move);
    };
    for (const auto& move : c.before) act(move);
    harness().api().InjectFault(c.method, emulator::Fault::ApiError(400, refusal));
    std::size_t logged = harness().BotLog().size();
    act(c.move);
    std::string want = c.format;
    want.replace(want.find("{}"), 2, refusal);
    std::string log = harness().BotLog().substr(logged);
    Lines lines = testsupport::LogTexts(log);  // the new entries without their date and time
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
        << "wanted: \"" << want << "\"\nlog:\n"
        << log;
    EXPECT_EQ(Stage(teacher), c.stage);
    harness().api().ClearFaults();
  }
  EXPECT_EQ(Classes(), (Lines{"1|9A|9|" + Teacher(), "3|10B|10|" + Teacher()}));
  EXPECT_EQ(Students(), Lines{"1|Anna|1|" + Teacher()});
}

// A screen too big for one message arrives as several messages that Telegram
// accepts, which together hold every line and every button in order.
TEST_F(ClassJourneys, LongListsAndCardsArriveWholeOverSeveralMessages) {
  ASSERT_TRUE(harness().Query(
      "INSERT INTO classes (name, grade, user_id) SELECT 'Class ' || g || ' ' || repeat('ы', 40), "
      "g % 12, $1 FROM generate_series(1, 300) g",
      {Teacher()}));
  ASSERT_TRUE(harness().Query(
      "INSERT INTO students (name, class_id, user_id) SELECT repeat('Ä', 60) || ' 📚 ' || g, 1, $1 "
      "FROM generate_series(1, 500) g",
      {Teacher()}));
  // The whole screens come from the screen functions, whose texts and
  // buttons the unit tests pin; this test checks that the parts add up to them.
  std::vector<models::Class> classes;
  for (std::int64_t id = 1; id <= 300; ++id) {
    std::string name = "Class " + std::to_string(id) + " ";
    for (int i = 0; i < 40; ++i) name += "ы";
    classes.push_back({id, name, id % 12, teacher.id});
  }
  std::vector<models::Student> students(500);
  for (int i = 0; i < 500; ++i) {
    for (int j = 0; j < 60; ++j) students[i].Name += "Ä";
    students[i].Name += " 📚 " + std::to_string(i + 1);
  }

  struct Case {
    const char* what;
    std::function<void()> act;
    handlers::Reply screen;
    std::size_t at_least;  // messages
  } cases[] = {
      {"three hundred classes", [&] { harness().SendText(teacher, "📚 Classes"); },
       handlers::ClassListScreen(classes), 4},
      {"five hundred students",
       [&] { (void)harness().PressData(teacher, "Manage class with ID 1"); },
       handlers::ClassCardScreen(1, classes[0], students), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    std::string text;
    Buttons rows;
    std::size_t messages = 0;
    for (const auto& call : harness().Sync()) {
      if (call.method != "sendMessage") continue;
      ++messages;
      EXPECT_TRUE(call.ok()) << call.reply;
      // Parts that only carry buttons have a short marker of their own.
      if (call.param("text") != "…") text += call.param("text");
      auto part = InlineRows(call.param("reply_markup"));
      ASSERT_TRUE(part);
      rows.insert(rows.end(), part->begin(), part->end());
    }
    auto screen = handlers::RenderReply(handlers::Language::kEnglish, c.screen);
    Buttons want;
    for (const auto& row : std::get<telegram::InlineKeyboard>(screen.markup)) {
      auto& out = want.emplace_back();
      for (const auto& button : row) out.emplace_back(button.text, button.callback_data);
    }
    EXPECT_GE(messages, c.at_least);
    EXPECT_EQ(text, screen.text);
    EXPECT_EQ(rows, want);
  }
}

// Another user's class and student IDs, typed or forged into button data, get
// exactly what an ID that does not exist gets, and nothing is read or changed.
TEST_F(ClassJourneys, AnotherUsersIdsBehaveLikeIdsThatDoNotExist) {
  std::string theirs = AddClass(teacher, "Secret class", 9);
  AddStudents(teacher, theirs, {"Anna", "Boris"});
  const std::string missing = "424242";
  const Lines classes_before = Classes();
  const Lines students_before = Students();
  Say(intruder, "📚 Classes");

  struct Case {
    const char* what;
    // The intruder's moves for a class ID; each move is a text or, when it
    // starts with "press:", forged data.
    std::vector<std::string> (*moves)(const std::string& id);
    // The bot's answers to the last move.
    Lines (*replies)(const std::string& id);
    std::string stage;
  } cases[] = {
      {"the card",
       [](const std::string& id) {
         return std::vector<std::string>{"press:Manage class with ID " + id};
       },
       [](const std::string& id) {
         return Lines{Answer("Manage class with ID " + id), kDeletePressed, EmptyCard(id)};
       },
       "main"},
      {"deleting from the card",
       [](const std::string& id) { return std::vector<std::string>{"press:Delete Class " + id}; },
       [](const std::string& id) {
         return Lines{Answer("Delete Class " + id), kDeletePressed, SendLine(kNoSuchClass),
                      EmptyCard(id)};
       },
       "main"},
      {"removing by typed ID",
       [](const std::string& id) {
         return std::vector<std::string>{"press:Remove Class Callback", id};
       },
       [](const std::string&) { return Lines{SendLine(kNoSuchClass, kToClasses)}; },
       "remove_class"},
      {"adding students",
       [](const std::string& id) {
         return std::vector<std::string>{"press:Add Students to class " + id, "Mallory"};
       },
       [](const std::string& id) {
         return Lines{SendLine(InEnglish(Text::kTryAgainLater)), EmptyCard(id)};
       },
       "main"},
      {"removing a student by number",
       [](const std::string& id) {
         return std::vector<std::string>{"press:Remove Students from class " + id, "1"};
       },
       [](const std::string& id) { return Lines{SendLine(kNoSuchStudent), EmptyCard(id)}; },
       "main"},
  };
  for (const auto& c : cases) {
    for (const std::string& id : {theirs, missing}) {
      SCOPED_TRACE(std::string(c.what) + " with ID " + id);
      Say(intruder, "🏡 Main Menu");
      Lines last;
      for (const auto& move : c.moves(id)) {
        last = move.rfind("press:", 0) == 0 ? Forge(intruder, move.substr(6)) : Say(intruder, move);
      }
      EXPECT_EQ(last, c.replies(id));
      EXPECT_EQ(Stage(intruder), c.stage);
    }
  }
  EXPECT_EQ(Classes(), classes_before);
  EXPECT_EQ(Students(), students_before);
  EXPECT_EQ(Stage(teacher), "main");
}

}  // namespace
