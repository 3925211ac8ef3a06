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

// Expected texts are built from message keys, so the tests fix which message comes and with what
// values, while its wording can change in one place.
const std::string kAddClassPrompt = InEnglish(Text::kClassDetailsPrompt);
const std::string kOrderPrompt = InEnglish(Text::kClassOrderPrompt);
const std::string kGradePrompt = InEnglish(Text::kClassGradePrompt);
const std::string kNoSuchClass = InEnglish(Text::kNoSuchClass);
const std::string kNoSuchStudent = InEnglish(Text::kNoSuchStudent);
// Buttons are rows of pairs, the label and then the data it sends. These two keyboards have the
// same label and differ only in the data, that is, in where the button leads.
const Buttons kToClasses = {{{InEnglish(Text::kReturnBack), "Return to classes."}}};
const Buttons kToMainMenu = {{{InEnglish(Text::kReturnBack), "Return to the main menu."}}};

// These two lines are how a transcript shows a press: its answer, which repeats the button's data,
// and the deletion of the message that held the button.
std::string Answer(const std::string& data) { return "answer: " + data; }
const std::string kDeletePressed = "delete: the pressed message";

// The list begins with this row even when there are no classes, so the expected keyboards below
// start with it.
const std::vector<std::pair<std::string, std::string>> kListFirstRow = {
    {InEnglish(Text::kAddClassButton), "Add Class Callback"},
    {InEnglish(Text::kRemoveClassButton), "Remove Class Callback"}};
const std::string kNoClassesList =
    SendLine(InEnglish(Text::kClassesHeader) + InEnglish(Text::kNoClasses), {kListFirstRow});

// The buttons of the card asked for with id.
Buttons CardButtons(const std::string& id) {
  // The ID goes into the data of each button just as it was asked for, whether or not the user has
  // such a class. EmptyCard() relies on that.
  return {{{"Add Students", "Add Students to class " + id},
           {"Remove Students", "Remove Students from class " + id}},
          {{"📄 From a file", "Class list file " + id}},
          {{"Delete Class", "Delete Class " + id}},
          {{"✏️ Rename a pupil", "Rename pupil in class " + id}},
          {{"➡️ Move a pupil", "Move pupil from class " + id}},
          {{"⏭ Next grade", "Next grade for class " + id}},
          {{"🗂 Assessments", "Assessments of class " + id}},
          {{"Return back", "Return to classes."}}};
}

// The class list: one line for each class, given as {name, grade, ID}.
std::string ClassList(const std::vector<std::array<std::string, 3>>& classes) {
  // Lines are numbered from 1 in the order given. The number is only a place in the list; the
  // class's ID stands beside it and is what the buttons carry.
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
  // The count is shown for an empty class too, but the heading of the student list comes only when
  // there are students. The numbers from 1 are the ones a teacher types to remove, rename or move
  // a pupil.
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
  // The text shows an empty name, grade 0 and ID 0, while the buttons still carry the ID that was
  // asked for. A foreign ID and a missing one so give cards that differ in nothing but the number
  // the user sent.
  return SendLine(ClassCard("", "0", "0"), CardButtons(asked));
}

// This label ends in a dot and the one on the card does not, which lets Tap() tell the two buttons
// apart. It shows the card again and does not go to the list.
Buttons StudentPromptButtons(const std::string& id) {
  return {{{"Return back.", "Manage class with ID " + id}}};
}

// Say(), Tap() and Forge() each make one move, wait for the bot and return what it did as a list
// of lines. Comparing whole lists also checks the order of the calls and that nothing extra was
// sent. The intruder is registered too, so his moves are those of an ordinary user with other
// classes.
class ClassJourneys : public testsupport::TeacherTest {
 protected:
  ClassJourneys() : TeacherTest(BotHarness::MakeUser(9'200'000'001)) {}
  std::vector<emulator::User> Registered() const override { return {teacher, intruder}; }

  emulator::User intruder = BotHarness::MakeUser(9'200'000'002, "Intruder");

  // What the bot did for one text.
  Lines Say(const emulator::User& user, const std::string& text) {
    // No message was pressed, so the transcript gets 0 for the pressed message.
    harness().SendText(user, text);
    return Transcript(harness().Sync(), 0);
  }

  // What the bot did for a press on the labelled button of the latest shown
  // message that has one.
  Lines Tap(const emulator::User& user, const std::string& label) {
    // The pressed message is looked up before the press, because the bot may delete it in reply
    // and deleted messages are skipped here. Several screens can carry the same label, such as
    // "Return back"; the loop runs on to the last match.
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
    // Data can be sent that no shown button has. The press is taken to come from the bot's latest
    // message, so the user must already have one; without it the result is an empty list.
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
      // Joins the values of a row with bars, so class 1 of the teacher reads "1|9A|9|" followed by
      // the user ID. A NULL is written out and so can't be mistaken for an empty text.
      for (const auto& value : row) line += (line.empty() ? "" : "|") + value.value_or("NULL");
      out.push_back(line);
    }
    return out;
  }
  Lines Classes() { return Rows("SELECT id, name, grade, user_id FROM classes ORDER BY id"); }
  Lines Students() { return Rows("SELECT id, name, class_id, user_id FROM students ORDER BY id"); }

  void Truncate() {
    // Restarting the counters makes the next class ID 1 again, which the expected replies have
    // written into them. CASCADE empties the tables that refer to these as well. A failed ASSERT
    // here leaves this helper, not the test that called it.
    ASSERT_TRUE(harness().Query("TRUNCATE classes, students RESTART IDENTITY CASCADE"));
  }

  // Rows made behind the bot's back, for journeys that start from them.
  std::string AddClass(const emulator::User& user, const std::string& name, int grade) {
    // Returned as text, because replies, button data and typed answers all hold the ID as text.
    return std::to_string(harness().InsertClass(user.id, name, grade));
  }
  void AddStudents(const emulator::User& user, const std::string& class_id, const Lines& names) {
    harness().InsertStudents(user.id, std::stoll(class_id), names);
  }

  std::string Teacher() const { return std::to_string(teacher.id); }
};

// Each case walks from the list through the button to the answer, starting with empty tables. The
// cases together fix the rules of the answer: a name and a grade, on two lines or on one with the
// grade last, and the grade a whole number that may have a sign.
TEST_F(ClassJourneys, AddingAClassTakesANameLineAndAGradeLine) {
  // Only the ends of the whole message are trimmed, not each line. So "  9A \n-3" loses the blanks
  // before 9A but keeps the one after it, and " 11" on a second line is refused as a grade. An
  // empty line in the middle counts, which makes "11.01-E1\n\n11" three lines and brings the
  // prompt about the order, not the one about the grade.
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
      {"one line of a name and the grade",
       "7А 7",
       {SendLine(InEnglish(Text::kClassAdded)),
        SendLine(ClassList({{"7А", "7", "1"}}),
                 {kListFirstRow, {{"Manage 7А - ID: 1", "Manage class with ID 1"}}})},
       "1|7А|7|"},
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

    // A refused answer gets a prompt that says what is wrong with it, with the way back to the
    // classes still under it.
    EXPECT_EQ(Say(teacher, c.answer), c.replies);
    if (c.stored.empty()) {
      EXPECT_EQ(Classes(), Lines{});
      EXPECT_EQ(Stage(teacher), "add_class") << "a refused answer keeps the dialogue open";
    } else {
      // The stored text of a case ends in a bar, and the teacher's ID completes the row:
      // "1|9A|11|" and then the ID.
      EXPECT_EQ(Classes(), Lines{c.stored + Teacher()});
      EXPECT_EQ(Stage(teacher), "main");
    }
  }
}

// The steps share one open dialogue and are not started afresh, so their order matters: four
// refusals leave the stage at "remove_class", the fifth answer removes class 1, and the sixth
// finds the dialogue closed.
TEST_F(ClassJourneys, RemovingAClassByTypedIdKeepsAskingUntilAClassIsRemoved) {
  AddClass(teacher, "9A", 9);
  AddClass(teacher, "10B", 10);
  std::string foreign = AddClass(intruder, "Secret", 5);
  // The typed step for another user's class and the row expected at the end both need this to be a
  // class that exists, with ID 3.
  ASSERT_EQ(foreign, "3");

  EXPECT_EQ(Say(teacher, "📚 Classes"),
            Lines{SendLine(ClassList({{"9A", "9", "1"}, {"10B", "10", "2"}}),
                           {kListFirstRow,
                            {{"Manage 9A - ID: 1", "Manage class with ID 1"}},
                            {{"Manage 10B - ID: 2", "Manage class with ID 2"}}})});
  EXPECT_EQ(Tap(teacher, "Remove Class"),
            (Lines{Answer("Remove Class Callback"), kDeletePressed,
                   SendLine(InEnglish(Text::kRemoveClassPrompt), kToClasses)}));

  // Another user's class gets the same reply as ID 99, which nobody has, so the answer does not
  // tell that the class exists. A blank after the number is enough for it not to count as a
  // number.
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
  // Class 2 is still there although "2" was typed last: in main a bare number is not read as a
  // class to remove.
  EXPECT_EQ(Classes(),
            (Lines{"2|10B|10|" + Teacher(), "3|Secret|5|" + std::to_string(intruder.id)}));
}

// The students get IDs 1, 2 and 3 over both classes. Vera, who has ID 3 and is in the other class,
// has to outlive the deletion.
TEST_F(ClassJourneys, DeletingFromTheCardRemovesTheClassAfterYesAndAGoneClassShowsAnEmptyCard) {
  std::string id = AddClass(teacher, "9A", 9);
  AddStudents(teacher, id, {"Anna", "Boris"});
  std::string kept = AddClass(teacher, "10B", 10);
  AddStudents(teacher, kept, {"Vera"});

  Say(teacher, "📚 Classes");
  EXPECT_EQ(Tap(teacher, "Manage 9A - ID: 1"),
            (Lines{Answer("Manage class with ID 1"), kDeletePressed,
                   SendLine(ClassCard("9A", "9", "1", {"Anna", "Boris"}), CardButtons("1"))}));
  EXPECT_EQ(Tap(teacher, "Delete Class"),
            (Lines{Answer("Delete Class 1"), kDeletePressed,
                   SendLine(InEnglish(Text::kDeleteClassConfirm, {{"name", "9A"}, {"count", 2}}),
                            {{{"Yes", "Confirm deleting class 1"}, {"No", "Keep class 1"}}})}));
  // The stage holds the ID of the class the question is about, so the question is open for this
  // class and no other.
  EXPECT_EQ(Stage(teacher), "delete class 1");
  EXPECT_EQ(Classes().size(), 2u) << "the question deletes nothing";
  EXPECT_EQ(Tap(teacher, "Yes"),
            (Lines{Answer("Confirm deleting class 1"), kDeletePressed,
                   SendLine(InEnglish(Text::kClassRemoved)),
                   SendLine(ClassList({{"10B", "10", "2"}}),
                            {kListFirstRow, {{"Manage 10B - ID: 2", "Manage class with ID 2"}}})}));
  EXPECT_EQ(Stage(teacher), "main");
  EXPECT_EQ(Students(), Lines{"3|Vera|2|" + Teacher()}) << "the class's students go with it";

  // The same button again, pressed while another dialogue is open.
  Tap(teacher, "Add Class");
  // The press comes from the latest message, here the prompt for a new class, so that is the
  // message deleted. As the class is gone, no question is opened and the stage of the other
  // dialogue is left alone.
  EXPECT_EQ(Forge(teacher, "Delete Class 1"), (Lines{Answer("Delete Class 1"), kDeletePressed,
                                                     SendLine(kNoSuchClass), EmptyCard("1")}));
  EXPECT_EQ(Stage(teacher), "add_class");
  EXPECT_EQ(Classes(), Lines{"2|10B|10|" + Teacher()});
}

TEST_F(ClassJourneys, AddingStudentsCleansEveryLineAndAddsEachNameOnce) {
  std::string id = AddClass(teacher, "9A", 9);
  Say(teacher, "📚 Classes");
  Tap(teacher, "Manage 9A - ID: 1");
  EXPECT_EQ(Tap(teacher, "Add Students"),
            (Lines{Answer("Add Students to class 1"), kDeletePressed,
                   SendLine(InEnglish(Text::kStudentNamesPrompt), StudentPromptButtons("1"))}));
  EXPECT_EQ(Stage(teacher), "add students to class 1");

  // Blanks at the ends of a line go, several blanks inside a name become one, and the empty line
  // adds nobody.
  EXPECT_EQ(
      Say(teacher, " Anna  Karenina\n\nBoris  "),
      (Lines{SendLine(InEnglish(Text::kStudentsAdded)),
             SendLine(ClassCard("9A", "9", "1", {"Anna Karenina", "Boris"}), CardButtons("1"))}));
  EXPECT_EQ(Stage(teacher), "main");
  EXPECT_EQ(Students(), (Lines{"1|Anna Karenina|1|" + Teacher(), "2|Boris|1|" + Teacher()}));

  // A numbered list pasted from a journal: the numbers go, and a name the
  // class has, or the list repeats, is added once and named in the reply.
  Tap(teacher, "Add Students");
  // The number, its mark and the tab are cut off first and the names compared after that. "BORIS"
  // matches Boris without regard to case, and "Семен" matches "Семён" because е and ё count as the
  // same letter. "Әлия" and "Алия" are different names and both are added. The names left out are
  // listed as they were typed, without their numbers.
  EXPECT_EQ(Say(teacher, "1. BORIS\n2) Семён\n3 - Әлия\n№4 Алия\n5\tСемен"),
            (Lines{SendLine(InEnglish(Text::kStudentsAdded) +
                            InEnglish(Text::kPupilsLeftOut, {{"names", "BORIS, Семен"}})),
                   SendLine(ClassCard("9A", "9", "1",
                                      {"Anna Karenina", "Boris", "Семён", "Әлия", "Алия"}),
                            CardButtons("1"))}));
  // Nothing new at all.
  Tap(teacher, "Add Students");
  EXPECT_EQ(Say(teacher, "anna karenina"),
            (Lines{SendLine(InEnglish(Text::kNoNewPupils) +
                            InEnglish(Text::kPupilsLeftOut, {{"names", "anna karenina"}})),
                   SendLine(ClassCard("9A", "9", "1",
                                      {"Anna Karenina", "Boris", "Семён", "Әлия", "Алия"}),
                            CardButtons("1"))}));
  // Two from the first answer and three from the second; the last answer added none.
  EXPECT_EQ(Students().size(), 5u);
}

// An edit is never taken as a dialogue's answer, each time it comes: the
// teacher is told to send the text again as a new message, nothing is
// stored, and the dialogue waits as it did. The text sent anew is taken.
TEST_F(ClassJourneys, EveryEditInADialogueIsAnsweredAndNothingOfItIsStored) {
  const Lines kNotRead = {SendLine(InEnglish(Text::kEditNotRead))};
  // Changes the text of a message sent earlier and returns what the bot did about it. It needs the
  // sent message itself, which is why some texts below go through SendText() and not Say().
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
  // Either edit would have been a good answer if sent as a new message, so the empty table shows
  // that edits are not read as answers.
  EXPECT_EQ(Classes(), Lines{});
  EXPECT_EQ(Stage(teacher), "add_class");
  // Only the first line matters here: the confirmation shows that the dialogue was still waiting
  // after the edits.
  EXPECT_EQ(Say(teacher, "9A\n9").front(), SendLine(InEnglish(Text::kClassAdded)));
  EXPECT_EQ(Classes(), Lines{"1|9A|9|" + Teacher()});

  // Naming students: an edit of the names already added adds nothing more.
  Tap(teacher, "Manage 9A - ID: 1");
  Tap(teacher, "Add Students");
  // The names are stored by this message. The dialogue is then opened again, so that the edit
  // arrives while the bot is waiting for names.
  auto names = harness().SendText(teacher, "Anna\nBoris");
  harness().Sync();
  Tap(teacher, "Add Students");
  // Vera would be new to the class, so she would show up among the students if the edit were taken
  // as an answer.
  EXPECT_EQ(edit(names, "Anna\nBoris\nVera"), kNotRead);
  EXPECT_EQ(Stage(teacher), "add students to class 1");
  EXPECT_EQ(Students(), (Lines{"1|Anna|1|" + Teacher(), "2|Boris|1|" + Teacher()}));

  // Idle, an edit is no news.
  Say(teacher, "🏡 Main Menu");
  // With no dialogue open there is nothing the teacher could be waiting for, so the bot makes no
  // call at all.
  EXPECT_EQ(edit(names, "Anna"), Lines{});
}

// Each answer, good or bad, closes the dialogue and shows the card again. That fresh card is where
// the next case finds its "Remove Students" button.
TEST_F(ClassJourneys, RemovingAStudentTakesItsNumberOnTheCardAndAlwaysEndsTheDialogue) {
  std::string id = AddClass(teacher, "9A", 9);
  AddStudents(teacher, id, {"Anna", "Boris", "Vera"});
  Say(teacher, "📚 Classes");
  Tap(teacher, "Manage 9A - ID: 1");
  const std::string full =
      SendLine(ClassCard("9A", "9", "1", {"Anna", "Boris", "Vera"}), CardButtons("1"));

  // The first four cases leave the class as it was and so expect the full card. The one that
  // removes somebody has to come last, because the card is different afterwards.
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
  // On the card Vera is now number 2, but her ID is still 3: the number is a place on the card and
  // the ID stays with the pupil.
  EXPECT_EQ(Students(), (Lines{"1|Anna|1|" + Teacher(), "3|Vera|1|" + Teacher()}));
}

// Covers three buttons with nearly the same label. The two without a dot lead to the list; the one
// with a dot, under a student prompt, leads to the card and does not end the dialogue.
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
  // The names sent next are added though the card is on screen, because the stage decides what a
  // text means, not the message shown last.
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
  // Each round opens one of the four dialogues and leaves it by the menu text. The two about
  // students start from the class's card, so they need one more tap than the two about classes.
  for (const char* prompt : {"Add Class", "Remove Class", "Add Students", "Remove Students"}) {
    SCOPED_TRACE(prompt);
    Say(teacher, "📚 Classes");
    if (std::string(prompt).find("Students") != std::string::npos)
      Tap(teacher, "Manage 9A - ID: 1");
    Tap(teacher, prompt);
    ASSERT_NE(Stage(teacher), "main");
    EXPECT_EQ(Say(teacher, "📚 Classes"), Lines{list});
    EXPECT_EQ(Stage(teacher), "main");
    // "1" would mean something in the dialogues just left, as a class's ID or a student's number
    // or name, so silence shows that none of them is still open.
    EXPECT_EQ(Say(teacher, "1"), Lines{}) << "a later text is nobody's input";
  }
  EXPECT_EQ(Classes(), Lines{"1|9A|9|" + Teacher()});
  EXPECT_EQ(Students(), Lines{});
}

// A refused Bot API call is logged in the words of the step that made it, and
// the step goes on as far as it can.
TEST_F(ClassJourneys, RefusedCallsAreLoggedInEachStepsOwnWords) {
  // The cases share these two classes and run in order. The later ones add class 3, remove class 2
  // by its ID and add a student, and the rows checked at the end are the sum of that.
  AddClass(teacher, "9A", 9);
  AddClass(teacher, "Gone", 5);
  const std::string refusal = "Bad Request: refused on purpose";
  // A move is a text to send, or the label of a button after "tap:", or forged data after
  // "press:". The log line is compared whole, so the blank that some formats have after "{}"
  // counts.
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
    // Puts the stage back to main, since several cases end in the middle of a dialogue.
    Say(teacher, "🏡 Main Menu");
    auto act = [&](const std::string& move) {
      // The numbers 4 and 6 are the lengths of "tap:" and "press:", so what is left is the label
      // or the data.
      if (move.rfind("tap:", 0) == 0) return Tap(teacher, move.substr(4));
      if (move.rfind("press:", 0) == 0) return Forge(teacher, move.substr(6));
      return Say(teacher, move);
    };
    for (const auto& move : c.before) act(move);
    // Set only after the preparing moves, so that the refusal meets the call under test and not
    // one that leads up to it.
    harness().api().InjectFault(c.method, emulator::Fault::ApiError(400, refusal));
    // The length of the log so far. Only what is added after it is searched, so a like line from
    // an earlier case can't satisfy this one.
    std::size_t logged = harness().BotLog().size();
    act(c.move);
    std::string want = c.format;
    // Puts the refusal in place of the two characters "{}". A format that is only "{}" expects the
    // bare refusal with no words before it.
    want.replace(want.find("{}"), 2, refusal);
    std::string log = harness().BotLog().substr(logged);
    Lines lines = testsupport::LogTexts(log);  // the new entries without their date and time
    // The line has to be among the new entries, but others may stand beside it, because one move
    // can log more than one thing.
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
        << "wanted: \"" << want << "\"\nlog:\n"
        << log;
    // The stage shows how far the step got. A new class whose confirmation was refused leaves
    // "add_class", while a removal by ID ends in main even though its confirmation was refused.
    EXPECT_EQ(Stage(teacher), c.stage);
    // A fault that was not used up would otherwise refuse a call of the next case.
    harness().api().ClearFaults();
  }
  // The refusals hit the messages and not the storing: "10B" is there as class 3, class 2 is gone
  // and Anna was added, though none of the three got its confirmation.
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
  // Builds the same names and grades as the SQL above, in the order of the IDs: class 12 is "Class
  // 12 " with forty letters after it and grade 12 % 12 = 0. A change to one of the two has to be
  // made in the other.
  for (std::int64_t id = 1; id <= 300; ++id) {
    std::string name = "Class " + std::to_string(id) + " ";
    for (int i = 0; i < 40; ++i) name += "ы";
    classes.push_back({id, name, id % 12, teacher.id});
  }
  // The names are all that is filled in. The other fields keep their defaults, as the card is
  // compared by its text and buttons.
  std::vector<models::Student> students(500);
  for (int i = 0; i < 500; ++i) {
    for (int j = 0; j < 60; ++j) students[i].Name += "Ä";
    students[i].Name += " 📚 " + std::to_string(i + 1);
  }

  // Telegram takes at most 4096 characters in a message, and the names alone set the least number
  // of messages. The class names come to 14892 characters, more than three messages hold (12288),
  // so at least 4. The student names come to 32892, more than eight hold (32768), so at least 9.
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
    // Joins the texts and the button rows of the messages in the order sent. The marker text of a
    // part that only carries buttons is left out, since the whole screen has no such text.
    for (const auto& call : harness().Sync()) {
      if (call.method != "sendMessage") continue;
      ++messages;
      // An accepted call means that the part kept within the limits the emulator checks.
      EXPECT_TRUE(call.ok()) << call.reply;
      // Parts that only carry buttons have a short marker of their own.
      if (call.param("text") != "…") text += call.param("text");
      auto part = InlineRows(call.param("reply_markup"));
      ASSERT_TRUE(part);
      rows.insert(rows.end(), part->begin(), part->end());
    }
    // The same screen rendered in one piece, before any splitting. The joined parts have to equal
    // it exactly, so a line or button that is lost, doubled or out of order fails.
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
  // This class has students and the other ID belongs to nobody, so any difference in how the bot
  // treats the two would give away that the class exists.
  std::string theirs = AddClass(teacher, "Secret class", 9);
  AddStudents(teacher, theirs, {"Anna", "Boris"});
  const std::string missing = "424242";
  const Lines classes_before = Classes();
  const Lines students_before = Students();
  // Gives the intruder a message from the bot, which Forge() needs to press on.
  Say(intruder, "📚 Classes");

  // The moves and replies are functions of the ID, so the same expectations serve both IDs. They
  // are plain function pointers, which is why the lambdas below capture nothing.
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
         // The dialogue is opened first and the ID is then typed like any answer, so this reaches
         // the check on typed IDs and not the one on button data.
         return std::vector<std::string>{"press:Remove Class Callback", id};
       },
       [](const std::string&) { return Lines{SendLine(kNoSuchClass, kToClasses)}; },
       "remove_class"},
      {"adding students",
       [](const std::string& id) {
         // The press opens the dialogue even for a class the user does not have. It is the names
         // that are refused, with the empty card and the stage back in main.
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
    // Running both IDs against the same replies is the point of the test: apart from the number
    // itself the bot's behaviour has to be the same.
    for (const std::string& id : {theirs, missing}) {
      SCOPED_TRACE(std::string(c.what) + " with ID " + id);
      // Closes what the run before left open, such as the "remove_class" dialogue, so that the
      // first move starts from main.
      Say(intruder, "🏡 Main Menu");
      Lines last;
      // Only the answer to the last move is compared; the moves before it just lead there.
      for (const auto& move : c.moves(id)) {
        last = move.rfind("press:", 0) == 0 ? Forge(intruder, move.substr(6)) : Say(intruder, move);
      }
      EXPECT_EQ(last, c.replies(id));
      EXPECT_EQ(Stage(intruder), c.stage);
    }
  }
  // Compared with the rows taken before the first move, so a change made by any of the runs shows
  // up here.
  EXPECT_EQ(Classes(), classes_before);
  EXPECT_EQ(Students(), students_before);
  EXPECT_EQ(Stage(teacher), "main");
}

// A school year, in English and in Russian: the same moves, each reply in the
// teacher's language, and the assessments kept before keep their own copies
// of the class's and the pupils' names.
class SchoolYearJourneys : public ClassJourneys {
 protected:
  using Language = handlers::Language;
  // Each test below runs its whole journey once for each of these, beginning with StartIn().
  static constexpr Language kLanguages[] = {Language::kEnglish, Language::kRussian};

  // A fresh start in the language: no classes, no assessments.
  void StartIn(Language language) {
    // Both sides have to change together: this field sets the language of the expected texts, and
    // the update below sets the one the bot uses for the teacher. The truncation restarts the IDs,
    // so the second language meets the same numbers as the first.
    language_ = language;
    ASSERT_TRUE(harness().Query(
        "TRUNCATE classes, students, assessments, assessment_pupils RESTART IDENTITY CASCADE"));
    ASSERT_TRUE(harness().Query("UPDATE users SET language = $2 WHERE user_id = $1",
                                {Teacher(), std::string(handlers::LanguageCode(language))}));
  }

  std::string Words(Text key, std::vector<handlers::Arg> args = {}) const {
    // Renders in the language under test, unlike InEnglish(), so labels to tap and texts to expect
    // both have to come from here in these tests.
    return handlers::Render(language_, handlers::Phrase{key, std::move(args)});
  }

  // A screen as the bot sends it, in the teacher's language.
  std::string Screen(const handlers::Reply& reply) const {
    // Turns a reply into the line a transcript would have for it. A reply without an inline
    // keyboard gives a line without buttons.
    auto shown = handlers::RenderReply(language_, reply);
    Buttons rows;
    if (const auto* keyboard = std::get_if<telegram::InlineKeyboard>(&shown.markup)) {
      for (const auto& row : *keyboard) {
        auto& out = rows.emplace_back();
        for (const auto& button : row) out.emplace_back(button.text, button.callback_data);
      }
    }
    return SendLine(shown.text, rows);
  }
  std::string Card(std::int64_t id, const std::string& name, std::int64_t grade,
                   const Lines& pupils) const {
    // Pupils are given by name only, in the order of the card, since the expected card is built
    // from the names and their places.
    std::vector<models::Student> students;
    for (const auto& pupil : pupils) students.push_back({.Name = pupil});
    return Screen(handlers::ClassCardScreen(id, {id, name, grade, teacher.id}, students));
  }
  std::string Said(Text key, std::vector<handlers::Arg> args = {}) const {
    return SendLine(Words(key, std::move(args)));
  }
  Buttons YesNo(const std::string& yes_data, const std::string& id) const {
    // The "Yes" data depends on the question, but "No" is the same for deleting and for the next
    // grade: it keeps the class.
    return {{{Words(Text::kYes), yes_data}, {Words(Text::kNo), "Keep class " + id}}};
  }

  // What the bot did, without the press's answer (the app's notice, which
  // shows the button's data to an English-speaking teacher only).
  static Lines Shown(Lines lines) {
    // Drops the answers to presses, because their text is not the same in both languages. What is
    // left, deletions and messages, can be compared alike.
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("answer: "); });
    return lines;
  }
  Lines TapIn(const std::string& label) { return Shown(Tap(teacher, label)); }
  Lines ForgeIn(const std::string& data) { return Shown(Forge(teacher, data)); }

  // An assessment of the class kept with its pupils, as score entry keeps it.
  void KeepAssessment(const std::string& class_id, const std::string& class_name,
                      const Lines& pupils) {
    // Written straight into the tables, so a test gets a kept assessment without going through
    // score entry. The returned ID ties the pupils' rows to it, and their positions count from 0.
    auto made = harness().Query(
        "INSERT INTO assessments (user_id, class_id, class_name) VALUES ($1, $2, $3) RETURNING id",
        {Teacher(), class_id, class_name});
    ASSERT_TRUE(made && made->size() == 1);
    for (std::size_t i = 0; i < pupils.size(); ++i) {
      ASSERT_TRUE(
          harness().Query("INSERT INTO assessment_pupils (assessment_id, user_id, position, name) "
                          "VALUES ($1, $2, $3, $4)",
                          {*(*made)[0][0], Teacher(), std::to_string(i), pupils[i]}));
    }
  }
  Lines Kept() {
    // Reads the names stored with the assessments and nothing from classes or students. Equal
    // results before and after a test so mean that no change reached these copies.
    return Rows(
        "SELECT a.class_name, p.name FROM assessments a JOIN assessment_pupils p "
        "ON p.assessment_id = a.id ORDER BY a.id, p.position");
  }

  Language language_ = Language::kEnglish;
};

// The steps go on from one another, so the numbers on the card shift: once Anna has moved away,
// number 1 is Boris Petrov. The IDs do not shift: Anna to Dana are 1 to 5 and Erik is 6.
TEST_F(SchoolYearJourneys, PupilsAreRenamedMovedByTheirIdAndRemovedSeveralAtOnce) {
  for (Language language : kLanguages) {
    SCOPED_TRACE(handlers::LanguageCode(language));
    StartIn(language);
    std::string a = AddClass(teacher, "9A", 9);
    AddStudents(teacher, a, {"Anna", "Boris", "Vera", "Gleb", "Dana"});
    std::string b = AddClass(teacher, "10B", 10);
    AddStudents(teacher, b, {"Erik"});
    KeepAssessment(a, "9A", {"Anna", "Boris", "Vera", "Gleb", "Dana"});
    const Lines kept = Kept();
    const Buttons back = {{{Words(Text::kReturnBackDot), "Manage class with ID " + a}}};
    ForgeIn("Manage class with ID " + a);

    // Renaming: the number and the new name on one line; the card stays
    // under the prompt, and a line without a name asks again.
    EXPECT_EQ(TapIn(Words(Text::kRenamePupilButton)),
              (Lines{SendLine(Words(Text::kRenamePupilPrompt), back)}));
    EXPECT_EQ(Stage(teacher), "rename pupil in class " + a);
    // The refusal keeps the dialogue open, so the next two lines are sent without tapping the
    // button again.
    EXPECT_EQ(Say(teacher, "2"), (Lines{SendLine(Words(Text::kRenameLineRefused), back)}));
    // Taken without regard to case: "anna" is refused for Vera because the class has an Anna, and
    // the reply shows that name as it is stored.
    EXPECT_EQ(Say(teacher, "3 anna"),
              (Lines{SendLine(Words(Text::kNameTaken, {{"name", "Anna"}}), back)}));
    // The first number picks the pupil and the rest is the new name, with its three blanks made
    // into one.
    EXPECT_EQ(Say(teacher, "2 Boris   Petrov"),
              (Lines{Said(Text::kPupilRenamed, {{"old", "Boris"}, {"name", "Boris Petrov"}}),
                     Card(1, "9A", 9, {"Anna", "Boris Petrov", "Vera", "Gleb", "Dana"})}));
    EXPECT_EQ(Stage(teacher), "main");

    // Moving: the number, then the class by a button that carries the
    // pupil's ID, not the number.
    EXPECT_EQ(TapIn(Words(Text::kMovePupilButton)),
              (Lines{SendLine(Words(Text::kMovePupilPrompt), back)}));
    const std::string to_10b = Words(Text::kClassButton, {{"name", "10B"}, {"grade", 10}});
    // Only the other class is offered, not the one the pupil is in. The data holds the pupil's ID
    // and then the class's; the number typed here and Anna's ID both happen to be 1.
    EXPECT_EQ(Say(teacher, "1"),
              (Lines{SendLine(Words(Text::kMoveWhere, {{"name", "Anna"}}),
                              {{{to_10b, "Pupil to class 1 " + b}}, back.front()})}));
    EXPECT_EQ(Stage(teacher), "moving pupil " + a + " 1");
    // The card shown afterwards is that of the class she left, so the teacher can go on with the
    // next pupil there.
    EXPECT_EQ(TapIn(to_10b),
              (Lines{kDeletePressed, Said(Text::kPupilMoved, {{"name", "Anna"}, {"class", "10B"}}),
                     Card(1, "9A", 9, {"Boris Petrov", "Vera", "Gleb", "Dana"})}));
    EXPECT_EQ(Stage(teacher), "main");
    // The same button again, or another pupil's, once the question is closed.
    for (const std::string& data : {"Pupil to class 1 " + b, "Pupil to class 3 " + b}) {
      // The stage is main again, so neither press moves anybody. Pupil 3 is Vera, still in the
      // class, which shows that a button alone is not enough without its open question.
      EXPECT_EQ(ForgeIn(data), (Lines{Said(Text::kQuestionClosed)}));
    }

    // Several at once: all of them, or none when one is not on the card.
    TapIn(Words(Text::kRemoveStudentsButton));
    // Number 2 is on the card and 9 is not. Nobody is removed, not even number 2, and the card
    // comes back whole.
    EXPECT_EQ(Say(teacher, "2 9"),
              (Lines{Said(Text::kNoSuchStudent),
                     Card(1, "9A", 9, {"Boris Petrov", "Vera", "Gleb", "Dana"})}));
    TapIn(Words(Text::kRemoveStudentsButton));
    // Stands for the numbers 1, 3 and 4 of the card as it was shown: Boris Petrov, Gleb and Dana.
    // Vera, number 2, stays.
    EXPECT_EQ(Say(teacher, "1, 3-4"),
              (Lines{Said(Text::kPupilsRemoved, {{"count", 3}}), Card(1, "9A", 9, {"Vera"})}));
    EXPECT_EQ(Stage(teacher), "main");

    // Anna keeps her ID 1 and has only changed class, so moving is an update of her row and not a
    // removal followed by a new pupil.
    EXPECT_EQ(Students(), (Lines{"1|Anna|" + b + "|" + Teacher(), "3|Vera|" + a + "|" + Teacher(),
                                 "6|Erik|" + b + "|" + Teacher()}));
    EXPECT_EQ(Kept(), kept) << "a kept assessment keeps its own pupils' names";
  }
}

// "Yes" works only while the stage holds the question for the same class. The test tries it with
// no question open, with a question open for another class, and last with the right one.
TEST_F(SchoolYearJourneys, AClassIsDeletedOnlyAfterYesToItsOwnOpenQuestion) {
  for (Language language : kLanguages) {
    SCOPED_TRACE(handlers::LanguageCode(language));
    StartIn(language);
    std::string a = AddClass(teacher, "9A", 9);
    AddStudents(teacher, a, {"Anna", "Boris"});
    std::string b = AddClass(teacher, "10B", 10);
    KeepAssessment(a, "9A", {"Anna", "Boris"});
    const Lines kept = Kept();
    const std::string question =
        SendLine(Words(Text::kDeleteClassConfirm, {{"name", "9A"}, {"count", 2}}),
                 YesNo("Confirm deleting class " + a, a));
    ForgeIn("Manage class with ID " + a);

    EXPECT_EQ(TapIn(Words(Text::kDeleteClassButton)), (Lines{kDeletePressed, question}));
    EXPECT_EQ(Stage(teacher), "delete class " + a);
    EXPECT_EQ(TapIn(Words(Text::kNo)),
              (Lines{kDeletePressed, Card(1, "9A", 9, {"Anna", "Boris"})}));
    EXPECT_EQ(Stage(teacher), "main");

    // A "Yes" whose question is closed, or that names another class than the
    // open question, changes nothing.
    EXPECT_EQ(ForgeIn("Confirm deleting class " + a), (Lines{Said(Text::kQuestionClosed)}));
    TapIn(Words(Text::kDeleteClassButton));
    // The press is refused without deleting the message, so the question and its buttons are still
    // there for the "Yes" below.
    EXPECT_EQ(ForgeIn("Confirm deleting class " + b), (Lines{Said(Text::kQuestionClosed)}));
    EXPECT_EQ(Classes().size(), 2u);
    // The wrong "Yes" does not close the question either: class 9A is still the one being asked
    // about.
    EXPECT_EQ(Stage(teacher), "delete class " + a);

    EXPECT_EQ(TapIn(Words(Text::kYes)),
              (Lines{kDeletePressed, Said(Text::kClassRemoved),
                     Screen(handlers::ClassListScreen({{2, "10B", 10, teacher.id}}))}));
    EXPECT_EQ(Stage(teacher), "main");
    EXPECT_EQ(Classes(), Lines{b + "|10B|10|" + Teacher()});
    EXPECT_EQ(Kept(), kept) << "the class's kept assessments stay";
  }
}

// Three classes for three outcomes: a name that starts with its grade, one that does not, and a
// class in the last grade.
TEST_F(SchoolYearJourneys, NextGradeMovesTheClassUpWithItsNameAfterYes) {
  for (Language language : kLanguages) {
    SCOPED_TRACE(handlers::LanguageCode(language));
    StartIn(language);
    std::string a = AddClass(teacher, "7А", 7);
    AddStudents(teacher, a, {"Аружан", "Данияр"});
    std::string b = AddClass(teacher, "Алгебра", 7);
    std::string c = AddClass(teacher, "11Б", 11);
    KeepAssessment(a, "7А", {"Аружан", "Данияр"});
    const Lines kept = Kept();

    ForgeIn("Manage class with ID " + a);
    // The class is in grade 7 and its name starts with 7, so the question offers grade 8 and the
    // name with 8 in that place: "7А" becomes "8А".
    EXPECT_EQ(
        TapIn(Words(Text::kNextGradeButton)),
        (Lines{kDeletePressed, SendLine(Words(Text::kNextGradeConfirm,
                                              {{"name", "7А"}, {"grade", 8}, {"new_name", "8А"}}),
                                        YesNo("Confirm next grade for class " + a, a))}));
    EXPECT_EQ(Stage(teacher), "next grade " + a);
    EXPECT_EQ(Classes().front(), a + "|7А|7|" + Teacher()) << "the question changes nothing";
    EXPECT_EQ(TapIn(Words(Text::kYes)),
              (Lines{kDeletePressed, Said(Text::kClassMovedUp, {{"name", "8А"}, {"grade", 8}}),
                     Card(1, "8А", 8, {"Аружан", "Данияр"})}));
    // The question is closed with the move. Without that, a second press of the same button would
    // take the class on to grade 9.
    EXPECT_EQ(Stage(teacher), "main");
    // The same "Yes" again moves it no further.
    EXPECT_EQ(ForgeIn("Confirm next grade for class " + a), (Lines{Said(Text::kQuestionClosed)}));

    // A name that does not begin with its grade stays, and the question says so.
    ForgeIn("Manage class with ID " + b);
    // "Алгебра" has no grade in front to replace, so only the grade changes, and both the question
    // and the confirmation say that the name stays.
    EXPECT_EQ(TapIn(Words(Text::kNextGradeButton)),
              (Lines{kDeletePressed,
                     SendLine(Words(Text::kNextGradeNameKept, {{"name", "Алгебра"}, {"grade", 8}}),
                              YesNo("Confirm next grade for class " + b, b))}));
    EXPECT_EQ(TapIn(Words(Text::kYes)),
              (Lines{kDeletePressed,
                     SendLine(Words(Text::kClassMovedUp, {{"name", "Алгебра"}, {"grade", 8}}) +
                              Words(Text::kClassNameKept)),
                     Card(2, "Алгебра", 8, {})}));

    // The last grade has no next one: the card stays, nothing is asked.
    ForgeIn("Manage class with ID " + c);
    // No deletion of the pressed message is expected, unlike in the two cases above, because there
    // is no question to put in the card's place.
    EXPECT_EQ(TapIn(Words(Text::kNextGradeButton)),
              (Lines{Said(Text::kNoNextGrade, {{"name", "11Б"}, {"grade", 11}})}));
    EXPECT_EQ(Stage(teacher), "main");

    // Each class moved up once at most, and the one in grade 11 is as it was.
    EXPECT_EQ(Classes(), (Lines{a + "|8А|8|" + Teacher(), b + "|Алгебра|8|" + Teacher(),
                                c + "|11Б|11|" + Teacher()}));
    EXPECT_EQ(Rows("SELECT name FROM students ORDER BY id"), (Lines{"Аружан", "Данияр"}))
        << "the pupils stay, in their order";
    EXPECT_EQ(Kept(), kept) << "a kept assessment keeps its class's name";
  }
}

}  // namespace
