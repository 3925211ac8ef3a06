// Marks a teacher can trust, end to end: every use of a template is an
// assessment of its own, no failed write puts one pupil's points on another,
// and a mistake is mended with one message (back, absent, correct, continue).
// The real bot, the Bot API emulator, PostgreSQL and the real sheet-service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/bot_harness.h"
#include "support/sheet_workbook.h"
#include "support/template_use_texts.h"
#include "support/texts.h"

namespace {

using handlers::Text;
using testsupport::Accepted;
using testsupport::BotHarness;
using testsupport::InEnglish;
using testsupport::QuestionKeyboard;
using testsupport::ScoresQuestion;

// Two criteria, so a pupil's answer in these tests is two lines, one number per line, in this
// order. Sheet() counts on the same two by default.
constexpr char kCriteria[] = R"(["Writing 10","Speaking 10"])";

// A pupil's row of a delivered workbook: the criterion cells after the name,
// as an independent reader sees them.
using SheetRows = std::map<std::string, std::vector<nlohmann::json>>;

// Builds one entry per text cell of column B, keyed by that text. A workbook that can't be read
// adds a failure and gives an empty map, so the caller's comparisons fail too instead of reading
// through an empty result.
SheetRows ReadRows(const std::string& content, std::size_t criteria) {
  auto book = testsupport::ReadWorkbookBytes(content);
  EXPECT_TRUE(book.has_value()) << (book ? "" : book.error().text);
  SheetRows rows;
  if (!book) return rows;
  // The name column is B; the criteria follow from C.
  for (auto& [cell, content] : (*book)["cells"].items()) {
    // Numbers and blanks in column B are no names. Any other text there, such as a heading, would
    // get an entry as well, which does no harm because the tests look rows up by a pupil's name.
    if (cell.substr(0, 1) != "B" || !content["value"].is_string()) continue;
    std::string row = cell.substr(1);
    std::vector<nlohmann::json> cells;
    for (std::size_t i = 0; i < criteria; ++i) {
      // The column letter is counted on from C: for i = 1 and row "5" this is "D5". One letter is
      // enough for up to 24 criteria, C to Z.
      std::string at = std::string(1, static_cast<char>('C' + i)) + row;
      // A cell the workbook lacks becomes a JSON null in its place, so the later points are not
      // shifted to the left and the comparison shows which criterion is missing.
      cells.push_back((*book)["cells"].contains(at) ? (*book)["cells"][at]["value"]
                                                    : nlohmann::json());
    }
    // The name is the key, so of two pupils with the same name only the one visited last would
    // remain. Pupils within a test's class therefore need different names.
    rows[content["value"].get<std::string>()] = cells;
  }
  return rows;
}

// Each helper makes one move as the teacher and then calls Sync(), whose calls are the bot's
// reaction to that move. The IDs written out in the tests, such as assessment 1, count on each
// test starting with empty tables.
class Assessments : public testsupport::TeacherTest {
 protected:
  Assessments() : TeacherTest(BotHarness::MakeUser(9'600'000'001)) {}

  // A finished assessment is delivered as a workbook, which Sheet() opens and reads, so these
  // tests need the sheet service running beside the bot.
  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetService();
  }
  std::vector<emulator::User> Registered() const override { return {teacher, colleague}; }

  std::string Stage() { return harness().Stage(teacher.id).value_or("<none>"); }

  // Begins a use of the template on the class; the calls of the class choice.
  std::vector<emulator::Call> Begin(std::int64_t template_id, std::int64_t class_id) {
    // The template is chosen by a press and the class by typing its ID. The Sync() between them
    // lets the bot finish the press first, so that the number is read as the class choice; the
    // calls of that first step are dropped.
    EXPECT_TRUE(harness().PressData(teacher, "Use template " + std::to_string(template_id)));
    harness().Sync();
    harness().SendText(teacher, std::to_string(class_id));
    return harness().Sync();
  }
  // Sends text and returns the calls it brought.
  std::vector<emulator::Call> Say(const std::string& text) {
    harness().SendText(teacher, text);
    return harness().Sync();
  }
  // Presses by the button's data, not its label. Without a second argument the teacher presses;
  // the tests for foreign access pass the colleague.
  std::vector<emulator::Call> Press(const std::string& data, const emulator::User* who = nullptr) {
    EXPECT_TRUE(harness().PressData(who ? *who : teacher, data)) << data;
    return harness().Sync();
  }
  // The document among calls, read back as rows.
  SheetRows Sheet(const std::vector<emulator::Call>& calls, std::size_t criteria = 2) {
    // The first document that carries a file is taken. If there is none the test fails here, and
    // the empty map makes the later lookups give empty rows rather than crash.
    for (const auto& call : calls) {
      if (call.method == "sendDocument" && !call.files.empty()) {
        return ReadRows(call.files[0].content, criteria);
      }
    }
    ADD_FAILURE() << "no document was sent";
    return {};
  }

  emulator::User colleague = BotHarness::MakeUser(9'600'000'002);
};

// Ben's answer is refused twice, by a database error at a different write each time, and then
// accepted. After each refusal Ann's points, Ben's empty place and the teacher's stage must be as
// they were before the answer.
TEST_F(Assessments, AFailedWriteInTheMiddleSavesNothingAndEveryPupilKeepsTheirOwnPoints) {
  auto& h = harness();
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, {"Ann", "Ben", "Cid"});
  std::int64_t template_id = h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kCriteria);
  Begin(template_id, class_id);
  // The two numbers of the stage are the assessment's ID and the position of the awaited pupil,
  // counted from 0: Ann is 0, Ben 1 and Cid 2.
  ASSERT_EQ(Stage(), "AssessmentScores_1_0");
  EXPECT_EQ(BotHarness::SentTexts(Say("8\n9")),
            std::vector<std::string>{Accepted("Ann", 1, 3) + ScoresQuestion("Ben")});

  // Storing Ben's points fails once in the database, which still answers; so
  // does, another time, moving the teacher on to Cid.
  struct {
    // The WHEN clause of each trigger narrows the failure to one write: the update of Ben's row,
    // or the move to position 2, which is Cid. Other updates go through.
    const char* what;
    const char* trigger;
  } failures[] = {
      {"the points",
       "CREATE TRIGGER refuse BEFORE UPDATE ON assessment_pupils FOR EACH ROW "
       "WHEN (NEW.name = 'Ben') EXECUTE FUNCTION refuse()"},
      {"the stage",
       "CREATE TRIGGER refuse BEFORE UPDATE ON users FOR EACH ROW "
       "WHEN (NEW.stage = 'AssessmentScores_1_2') EXECUTE FUNCTION refuse()"},
  };
  // The function has to exist before the triggers that name it. Raising an exception in it makes
  // the update that fired the trigger fail, while the database connection still answers.
  ASSERT_TRUE(
      h.db().Execute("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                     "$$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$"));
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    ASSERT_TRUE(h.db().Execute(failure.trigger));
    auto calls = Say("1\n2");
    // Exactly one message: the notice and the repeated question come together, so the teacher sees
    // at once whose points to send again.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].param("text"),
              InEnglish(Text::kNothingSaved, {{"name", "Ben"}}) + ScoresQuestion("Ben"));
    EXPECT_EQ(calls[0].param("reply_markup"), QuestionKeyboard(1, 1, template_id));
    EXPECT_EQ(Stage(), "AssessmentScores_1_1");
    // In the second round it is the stage that fails, and Ben's points must still be empty. That
    // holds only if the points and the stage are stored together or not at all.
    EXPECT_EQ(testsupport::AssessmentPoints(h.db(), class_id),
              (std::vector<std::string>{"[8, 9]", "", ""}));
    // DROP TRIGGER needs the table's name, so it is picked by the case. A trigger left on Ben's
    // row would make the second round fail for the first round's reason, and would refuse the good
    // answer below.
    ASSERT_TRUE(h.db().Execute(
        std::string("DROP TRIGGER refuse ON ") +
        (std::string(failure.what) == "the points" ? "assessment_pupils" : "users")));
  }
  // The text of the exception in the log shows that the refusals came from the triggers and not
  // from some other error.
  EXPECT_NE(h.BotLog().find("refused by the test"), std::string::npos);

  // These points differ from the refused "1\n2", so the sheet below would show it if a refused
  // answer had been kept.
  EXPECT_EQ(BotHarness::SentTexts(Say("7\n6")),
            std::vector<std::string>{Accepted("Ben", 2, 3) + ScoresQuestion("Cid")});
  // Cid is the last pupil, so his answer finishes the assessment and brings the document without
  // another press.
  auto rows = Sheet(Say("5\n4"));
  EXPECT_EQ(rows["Ann"], (std::vector<nlohmann::json>{8, 9}));
  EXPECT_EQ(rows["Ben"], (std::vector<nlohmann::json>{7, 6}));
  EXPECT_EQ(rows["Cid"], (std::vector<nlohmann::json>{5, 4}));
}

// The first use becomes assessment 1 and the second assessment 2. The points differ everywhere, so
// a sheet built from the wrong use can't pass.
TEST_F(Assessments, TwoTemplatesOnOneClassKeepTwoSheetsWithTheirOwnPoints) {
  auto& h = harness();
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, {"Ann", "Ben"});
  std::int64_t unit = h.InsertTemplate(teacher.id, "Unit", "{7,2,БЖБ}", kCriteria);
  std::int64_t term = h.InsertTemplate(teacher.id, "Term", "{7,2,ТЖБ}", kCriteria);
  Begin(unit, class_id);
  Say("1\n2");
  Say("3\n4");
  Begin(term, class_id);
  Say("10\n10");
  Say("9\n9");

  // Both are kept, newest first, and each sheet is made again from its own points.
  auto list = Press("Assessments");
  auto texts = BotHarness::SentTexts(list);
  ASSERT_FALSE(texts.empty());
  // Gives where an assessment's line starts in the list's text; the smaller position is the line
  // higher up.
  auto line_of = [&](const std::string& name) { return texts.back().find("7A - " + name); };
  EXPECT_LT(line_of("Term"), line_of("Unit")) << texts.back();
  for (auto [id, want] : {std::pair{1, std::vector<nlohmann::json>{1, 2}},
                          std::pair{2, std::vector<nlohmann::json>{10, 10}}}) {
    SCOPED_TRACE(id);
    auto rows = Sheet(Press("Sheet of assessment " + std::to_string(id)));
    EXPECT_EQ(rows["Ann"], want);
  }
  // Neither goes with its class or its template.
  ASSERT_TRUE(h.Query("DELETE FROM classes WHERE id = $1", {std::to_string(class_id)}));
  ASSERT_TRUE(h.Query("DELETE FROM templates"));
  // With the class and the template deleted, the names and points of this sheet can only come from
  // what the assessment itself keeps.
  auto rows = Sheet(Press("Sheet of assessment 1"));
  EXPECT_EQ(rows["Ben"], (std::vector<nlohmann::json>{3, 4}));
}

// One assessment of four pupils goes through each kind of mending in turn. The steps build on each
// other: the positions run from 0 for Ann to 3 for Dan, and a later step needs the stage the
// earlier one left.
TEST_F(Assessments, BackAbsentCorrectAndContinueGiveTheSheetATeacherExpects) {
  auto& h = harness();
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, {"Ann", "Ben", "Cid", "Dan"});
  std::int64_t template_id = h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kCriteria);
  Begin(template_id, class_id);
  Say("1\n1");  // Ann, a typo

  // Back to Ann: her saved points are shown, and the new ones replace them.
  auto back = Press("Previous pupil 1 1");
  // The button's data names the question it stands under, Ben's at position 1, and not the pupil
  // it leads to, Ann at position 0.
  ASSERT_EQ(BotHarness::SentTexts(back),
            std::vector<std::string>{ScoresQuestion("Ann") +
                                     InEnglish(Text::kSavedPoints, {{"points", "1, 1"}})});
  EXPECT_EQ(back.back().param("reply_markup"), QuestionKeyboard(1, 0, template_id));
  EXPECT_EQ(Stage(), "AssessmentScores_1_0");
  EXPECT_EQ(BotHarness::SentTexts(Say("8\n9")),
            std::vector<std::string>{Accepted("Ann", 1, 4) + ScoresQuestion("Ben")});
  // Ben is absent by button, Cid by a typed word.
  EXPECT_EQ(BotHarness::SentTexts(Press("Absent pupil 1 1")),
            std::vector<std::string>{
                InEnglish(Text::kAcceptedAbsent, {{"name", "Ben"}, {"number", 2}, {"count", 4}}) +
                ScoresQuestion("Cid")});
  // Ben's question's buttons do nothing now that Cid's is awaited.
  for (const char* stale : {"Previous pupil 1 1", "Absent pupil 1 1"}) {
    // Both presses still name position 1 while the stage waits for position 2. Only the message
    // texts are checked, so the bot may still answer the press itself.
    EXPECT_TRUE(BotHarness::SentTexts(Press(stale)).empty()) << stale;
  }
  EXPECT_EQ(Stage(), "AssessmentScores_1_2");
  Say("ABS");
  EXPECT_EQ(Stage(), "AssessmentScores_1_3");

  // The teacher leaves before Dan; the assessment waits, and goes on where it stopped.
  Say("🏡 Main Menu");
  // Dan's empty entry is not the same as "absent": he has not been asked yet. That difference is
  // what the card's counts rest on, 1 with points and 2 absent of 4.
  EXPECT_EQ(testsupport::AssessmentPoints(h.db(), class_id),
            (std::vector<std::string>{"[8, 9]", "absent", "absent", ""}));
  auto card = BotHarness::SentTexts(Press("Assessment 1"));
  ASSERT_EQ(card.size(), 1u);
  EXPECT_NE(card[0].find("Pupils: 4, with points: 1, absent: 2"), std::string::npos) << card[0];
  auto continued = Press("Continue assessment 1");
  // Continuing shows the criteria again before the question, unlike the step from one pupil to the
  // next, since the teacher comes back from another screen.
  EXPECT_EQ(BotHarness::SentTexts(continued).back(),
            InEnglish(Text::kCriteriaHeader) +
                InEnglish(Text::kCriterionLine, {{"criterion", "Writing 10"}}) +
                InEnglish(Text::kCriterionLine, {{"criterion", "Speaking 10"}}) +
                ScoresQuestion("Dan"));
  auto rows = Sheet(Say("10\n10"));
  EXPECT_EQ(rows["Ann"], (std::vector<nlohmann::json>{8, 9}));
  // An absent pupil has the word in each criterion's cell, not a blank or a zero that could be
  // taken for a result.
  EXPECT_EQ(rows["Ben"], (std::vector<nlohmann::json>{"absent", "absent"}));
  EXPECT_EQ(rows["Dan"], (std::vector<nlohmann::json>{10, 10}));

  // Ben's points came after all: one pupil corrected, the corrected sheet back.
  Press("Correct assessment 1");
  // A correction takes two presses, the assessment and then the pupil by position, so "1 1" is Ben
  // in assessment 1.
  auto prompt = BotHarness::SentTexts(Press("Correct pupil 1 1"));
  ASSERT_EQ(prompt.size(), 1u);
  EXPECT_NE(prompt[0].find("Send the corrected points of Ben"), std::string::npos) << prompt[0];
  EXPECT_EQ(Stage(), "CorrectPoints_1_1");
  auto corrected = Say("6\n7");
  EXPECT_EQ(BotHarness::SentTexts(corrected).front(),
            InEnglish(Text::kCorrected, {{"name", "Ben"}}));
  rows = Sheet(corrected);
  EXPECT_EQ(rows["Ben"], (std::vector<nlohmann::json>{6, 7}));
  // Correcting Ben leaves Cid's absence alone, and the stage goes back to main instead of on to
  // the next pupil.
  EXPECT_EQ(rows["Cid"], (std::vector<nlohmann::json>{"absent", "absent"}));
  EXPECT_EQ(Stage(), "main");
}

TEST_F(Assessments, AnEditDuringScoreEntryIsAnsweredAndChangesNothing) {
  auto& h = harness();
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, {"Ann", "Ben"});
  std::int64_t template_id = h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kCriteria);
  Begin(template_id, class_id);
  // Sent without Say(), because the edit below needs the ID of this message.
  auto sent = h.SendText(teacher, "1\n2");
  h.Sync();
  ASSERT_TRUE(h.api().EditText(teacher, sent.message_id, "3\n4"));
  auto texts = BotHarness::SentTexts(h.Sync());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with("✏️ An edited message is not applied.")) << texts[0];
  EXPECT_EQ(testsupport::AssessmentPoints(h.db(), class_id),
            (std::vector<std::string>{"[1, 2]", ""}));
  // Still Ben's turn: the edit neither replaced Ann's points nor was taken as the answer for Ben.
  EXPECT_EQ(Stage(), "AssessmentScores_1_1");
  // Outside score entry an edit is no news.
  Say("🏡 Main Menu");
  ASSERT_TRUE(h.api().EditText(teacher, sent.message_id, "5\n6"));
  EXPECT_TRUE(h.Sync().empty());
}

TEST_F(Assessments, AnotherTeachersPressOnAnAssessmentGetsNothingAndChangesNothing) {
  auto& h = harness();
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, {"Ann"});
  std::int64_t template_id = h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kCriteria);
  Begin(template_id, class_id);
  Say("8\n9");
  // The assessment is already complete, so the snapshot holds real points that a foreign press
  // could show or change.
  auto before = testsupport::AssessmentPoints(h.db(), class_id);
  for (const std::string data :
       {"Assessment 1", "Sheet of assessment 1", "Correct assessment 1", "Correct pupil 1 0",
        "Continue assessment 1", "Delete assessment 1", "Confirm deleting assessment 1",
        "Absent pupil 1 0", "Previous pupil 1 1", "Assessments of class 1"}) {
    SCOPED_TRACE(data);
    auto calls = Press(data, &colleague);
    // The bot may answer the press or send a message; what it must not send is the sheet or a text
    // with the pupil's name.
    for (const auto& call : calls) {
      EXPECT_NE(call.method, "sendDocument");
      if (call.method == "sendMessage") {
        EXPECT_EQ(call.param("text").find("Ann"), std::string::npos) << call.param("text");
      }
    }
  }
  EXPECT_EQ(testsupport::AssessmentPoints(h.db(), class_id), before);
  // None of the presses, such as "Correct pupil 1 0" or "Continue assessment 1", may open a
  // dialogue for the colleague.
  EXPECT_EQ(h.Stage(colleague.id).value_or(""), "main");
  auto rows = h.Query("SELECT count(*) FROM assessments");
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0][0], "1");
}

TEST_F(Assessments, DeletingAnAssessmentAsksFirstAndKeepsTheOthers) {
  auto& h = harness();
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, {"Ann"});
  std::int64_t template_id = h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kCriteria);
  // The same template on the same class twice makes assessments 1 and 2, alike in all but their
  // ID, so only the ID can tell which one to delete.
  for (int i = 0; i < 2; ++i) {
    Begin(template_id, class_id);
    Say("8\n9");
  }
  auto asked = BotHarness::SentTexts(Press("Delete assessment 1"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].starts_with("Do you want to delete the assessment of 7A with Final from "))
      << asked[0];
  auto done = BotHarness::SentTexts(Press("Confirm deleting assessment 1"));
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done[0], InEnglish(Text::kAssessmentDeleted));
  auto rows = h.Query("SELECT id FROM assessments");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  // The second one is left, so the deletion went by the ID in the button and not by class or
  // template.
  EXPECT_EQ((*rows)[0][0], "2");
}

}  // namespace
