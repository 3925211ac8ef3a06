// Score entry the way teachers mark papers, end to end: the real bot, the Bot
// API emulator, PostgreSQL and the real sheet-service. Pupils named in any
// order, several of a name chosen by a button, a whole class in one message
// saved or cancelled, who is left and the sheet now.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

constexpr char kCriteria[] = R"(["Writing 10","Speaking 10"])";

class ScoreEntry : public testsupport::TeacherTest {
 protected:
  ScoreEntry() : TeacherTest(BotHarness::MakeUser(9'700'000'001)) {}

  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetService();
  }

  // Begins a use of a template on a new class of these pupils; the assessment's ID.
  std::int64_t Begin(const std::vector<std::string>& pupils) {
    auto& h = harness();
    class_id_ = h.InsertClass(teacher.id, "7A", 7, pupils);
    template_id_ = h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kCriteria);
    EXPECT_TRUE(h.PressData(teacher, "Use template " + std::to_string(template_id_)));
    h.Sync();
    Say(std::to_string(class_id_));
    auto rows = h.Query("SELECT max(id) FROM assessments");
    return rows && !rows->empty() && (*rows)[0][0] ? std::stoll(*(*rows)[0][0]) : 0;
  }
  std::vector<emulator::Call> Say(const std::string& text) {
    ++effort_;
    harness().SendText(teacher, text);
    return harness().Sync();
  }
  std::vector<emulator::Call> Press(const std::string& label) {
    ++effort_;
    auto pressed = harness().Press(teacher, label);
    EXPECT_TRUE(pressed.has_value()) << label << ": " << (pressed ? "" : pressed.error().text);
    auto calls = harness().Sync();
    if (!calls.empty() && calls[0].method == "answerCallbackQuery") calls.erase(calls.begin());
    return calls;
  }
  std::vector<emulator::Call> PressData(const std::string& data) {
    EXPECT_TRUE(harness().PressData(teacher, data)) << data;
    auto calls = harness().Sync();
    if (!calls.empty() && calls[0].method == "answerCallbackQuery") calls.erase(calls.begin());
    return calls;
  }
  std::vector<std::string> Texts(const std::vector<emulator::Call>& calls) {
    return BotHarness::SentTexts(calls);
  }
  std::vector<std::string> Points() {
    return testsupport::AssessmentPoints(harness().db(), class_id_);
  }
  std::string Stage() { return harness().Stage(teacher.id).value_or("<none>"); }
  std::string BadScores() {
    return InEnglish(Text::kBadScores) +
           InEnglish(Text::kCriterionLine, {{"criterion", "Writing 10"}}) +
           InEnglish(Text::kCriterionLine, {{"criterion", "Speaking 10"}});
  }
  // The data of the waiting points' buttons, from the latest message with them.
  std::string ButtonData(const std::string& label) {
    auto message = harness().LastBotMessage(teacher);
    if (!message) return "";
    for (const auto& row : message->inline_keyboard) {
      for (const auto& button : row) {
        if (button.text == label) return button.callback_data;
      }
    }
    return "";
  }

  std::int64_t class_id_ = 0;
  std::int64_t template_id_ = 0;
  int effort_ = 0;  // the teacher's messages and presses
};

TEST_F(ScoreEntry, PupilsNamedInAnyOrderAreStoredForThemAndTheFirstAwaitedIsAskedNext) {
  std::int64_t a = Begin({"Ахметова Айгерим", "Ахметов Арман", "Сәрсенова Әлия", "Асель",
                          "Асель Нурланқызы", "Ким Анна", "Ким Анна"});
  std::string at_first = "AssessmentScores_" + std::to_string(a) + "_0";
  const std::string first = ScoresQuestion("Ахметова Айгерим");
  auto accepted = [](const std::string& name, int done) { return Accepted(name, done, 7); };
  auto replacing = [](const std::string& name, const std::string& old, int done) {
    return InEnglish(Text::kAcceptedReplacing,
                     {{"name", name}, {"old", old}, {"number", done}, {"count", 7}});
  };
  struct {
    const char* what;
    std::string typed;
    std::vector<std::string> replies;
    std::vector<std::string> points;  // every pupil's, after it
  } cases[] = {
      {"a Kazakh name typed with Russian letters",
       "Сарсенова 5 6",
       {accepted("Сәрсенова Әлия", 1) + first},
       {"", "", "[5, 6]", "", "", "", ""}},
      {"the same pupil again: replaced, and the old points said",
       "сарс алия 7, 7",
       {replacing("Сәрсенова Әлия", "5, 6", 1) + first},
       {"", "", "[7, 7]", "", "", "", ""}},
      {"an exact name wins over a longer one",
       "4. Асель\t8\t8",
       {accepted("Асель", 2) + first},
       {"", "", "[7, 7]", "[8, 8]", "", "", ""}},
      {"a named pupil absent",
       "асель нур н",
       {InEnglish(Text::kAcceptedAbsent,
                  {{"name", "Асель Нурланқызы"}, {"number", 3}, {"count", 7}}) +
        first},
       {"", "", "[7, 7]", "[8, 8]", "absent", "", ""}},
      {"no such pupil: the malformed answer's reply, and why",
       "Bob 1 1",
       {BadScores(), InEnglish(Text::kNoPupilNamed, {{"words", "Bob"}})},
       {"", "", "[7, 7]", "[8, 8]", "absent", "", ""}},
      {"a name without points",
       "Ким",
       {BadScores(), InEnglish(Text::kPointsMissing, {{"words", "Ким"}})},
       {"", "", "[7, 7]", "[8, 8]", "absent", "", ""}},
      {"a named point beyond its maximum names the pupil",
       "Айгерим 11 1",
       {InEnglish(Text::kRefusedFor, {{"name", "Ахметова Айгерим"}}) +
        InEnglish(Text::kPointAboveMaximum,
                  {{"criterion", "Writing"}, {"points", 11}, {"maximum", 10}}) +
        first},
       {"", "", "[7, 7]", "[8, 8]", "absent", "", ""}},
      {"the awaited pupil's points without a name, as before",
       "1 2",
       {accepted("Ахметова Айгерим", 4) + ScoresQuestion("Ахметов Арман")},
       {"[1, 2]", "", "[7, 7]", "[8, 8]", "absent", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Texts(Say(c.typed)), c.replies);
    EXPECT_EQ(Points(), c.points);
  }
  std::string at_second = "AssessmentScores_" + std::to_string(a) + "_1";
  EXPECT_EQ(Stage(), at_second);

  // Several pupils of a name: their names as buttons, list numbers where the
  // names are the same; nothing is stored before a press.
  auto choice = Say("ким 3 3");
  ASSERT_EQ(choice.size(), 1u);
  EXPECT_EQ(choice[0].param("text"), InEnglish(Text::kWhichPupil, {{"words", "ким"}}));
  EXPECT_EQ(Points(),
            (std::vector<std::string>{"[1, 2]", "", "[7, 7]", "[8, 8]", "absent", "", ""}));
  std::string seventh = ButtonData("(7) Ким Анна");
  ASSERT_FALSE(seventh.empty());
  // A newer message drops the waiting points, says so, and is handled as usual.
  EXPECT_EQ(Texts(Say("4 4")),
            (std::vector<std::string>{InEnglish(Text::kWaitingDropped),
                                      accepted("Ахметов Арман", 5) + ScoresQuestion("Ким Анна")}));
  EXPECT_TRUE(PressData(seventh).empty());  // the dropped choice's button does nothing
  Say("ким 3 3");
  seventh = ButtonData("(7) Ким Анна");
  EXPECT_EQ(Texts(PressData(seventh)),
            std::vector<std::string>{accepted("Ким Анна", 6) + ScoresQuestion("Ким Анна")});
  EXPECT_TRUE(PressData(seventh).empty());  // a second press does nothing
  EXPECT_EQ(Points(), (std::vector<std::string>{"[1, 2]", "[4, 4]", "[7, 7]", "[8, 8]", "absent",
                                                "", "[3, 3]"}));

  // Who is left, and the mark sheet as it stands: the entry goes on.
  std::string at_sixth = "AssessmentScores_" + std::to_string(a) + "_5";
  EXPECT_EQ(Stage(), at_sixth);
  EXPECT_EQ(Texts(Press(InEnglish(Text::kPupilsLeftButton))),
            std::vector<std::string>{
                InEnglish(Text::kPupilsLeftHeader, {{"count", 1}}) +
                InEnglish(Text::kStudentLine, {{"number", 6}, {"name", "Ким Анна"}}) +
                ScoresQuestion("Ким Анна")});
  auto now = Press(InEnglish(Text::kSheetNowButton));
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].method, "sendDocument");
  EXPECT_EQ(now[1].param("text"), ScoresQuestion("Ким Анна"));
  EXPECT_EQ(now[1].param("reply_markup"), QuestionKeyboard(a, 5, template_id_));
  EXPECT_EQ(Stage(), at_sixth);

  // The last one: the sheet, each pupil with their own points.
  auto done = Say("10 10");
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done[0].method, "sendDocument");
  EXPECT_EQ(Stage(), "main");
  auto book = testsupport::ReadWorkbookBytes(done[0].files.at(0).content);
  ASSERT_TRUE(book.has_value()) << book.error().text;
  // A pupil's points: the two cells right of the one holding their name.
  auto points_of = [&](const std::string& name) {
    for (auto& [cell, content] : (*book)["cells"].items()) {
      if (content["value"] != name) continue;
      std::string row = cell.substr(1);
      return nlohmann::json::array({(*book)["cells"][std::string(1, cell[0] + 1) + row]["value"],
                                    (*book)["cells"][std::string(1, cell[0] + 2) + row]["value"]})
          .dump();
    }
    return std::string("<none>");
  };
  EXPECT_EQ(points_of("Ахметова Айгерим"), "[1,2]");
  EXPECT_EQ(points_of("Ахметов Арман"), "[4,4]");
  EXPECT_EQ(points_of("Сәрсенова Әлия"), "[7,7]");
  EXPECT_EQ(points_of("Асель"), "[8,8]");
  EXPECT_EQ(points_of("Ким Анна"), "[10,10]");  // the first of the two; the second has [3, 3]
}

TEST_F(ScoreEntry, AWholeClassInOneMessageIsStoredOnlyWhenSavedAndAllAtOnce) {
  std::int64_t a = Begin({"Ann Lee", "Ben Ray", "Cid Fox", "Dan Fox"});
  std::string at_first = "AssessmentScores_" + std::to_string(a) + "_0";
  const std::vector<std::string> nothing(4, "");

  // Named rows pasted from a spreadsheet, with lines that cannot be read.
  auto table = Say("1\tAnn Lee\t8\t9\n2\tBen Ray\t7\t11\nnobody 1 1\nFox 3 3\nBen 6 6\n");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(
      table[0].param("text"),
      InEnglish(Text::kBatchHeader) +
          InEnglish(Text::kBatchEntry, {{"number", 1}, {"name", "Ann Lee"}, {"points", "8, 9"}}) +
          InEnglish(Text::kBatchEntry, {{"number", 2}, {"name", "Ben Ray"}, {"points", "6, 6"}}) +
          InEnglish(Text::kBatchUnreadable) +
          InEnglish(Text::kLineOutOfRange, {{"line", "2\tBen Ray\t7\t11"}}) +
          InEnglish(Text::kPointAboveMaximum,
                    {{"criterion", "Speaking"}, {"points", 11}, {"maximum", 10}}) +
          InEnglish(Text::kLineEnd) + InEnglish(Text::kLineNoPupil, {{"line", "nobody 1 1"}}) +
          InEnglish(Text::kLineSeveralPupils, {{"line", "Fox 3 3"}}));
  EXPECT_EQ(Points(), nothing);
  EXPECT_EQ(Stage(), "AssessmentWaiting_" + std::to_string(a) + "_0");
  std::string save = ButtonData(InEnglish(Text::kSaveButton));
  std::string cancel = ButtonData(InEnglish(Text::kCancelButton));
  EXPECT_EQ(Texts(Press(InEnglish(Text::kCancelButton))),
            std::vector<std::string>{InEnglish(Text::kBatchCancelled) + ScoresQuestion("Ann Lee")});
  EXPECT_EQ(Points(), nothing);
  EXPECT_EQ(Stage(), at_first);
  EXPECT_TRUE(PressData(cancel).empty());  // a second press does nothing
  EXPECT_TRUE(PressData(save).empty());    // nor a Save of the cancelled table

  // Rows go to the pupils in class order from the awaited one; a later line
  // for the same pupil wins; a row past the last pupil is not read.
  Say("5 5");  // Ann
  table = Say("8 9\nabs\n5 5\n1 1\nBen 2 2");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(
      table[0].param("text"),
      InEnglish(Text::kBatchHeader) +
          InEnglish(Text::kBatchEntry, {{"number", 2}, {"name", "Ben Ray"}, {"points", "2, 2"}}) +
          InEnglish(Text::kBatchTwice) +
          InEnglish(Text::kBatchEntryAbsent, {{"number", 3}, {"name", "Cid Fox"}}) +
          InEnglish(Text::kBatchEntry, {{"number", 4}, {"name", "Dan Fox"}, {"points", "5, 5"}}) +
          InEnglish(Text::kBatchUnreadable) + InEnglish(Text::kLinePastEnd, {{"line", "1 1"}}));
  EXPECT_EQ(Points(), (std::vector<std::string>{"[5, 5]", "", "", ""}));
  save = ButtonData(InEnglish(Text::kSaveButton));
  EXPECT_TRUE(PressData("Save waiting points 999999999").empty());  // a forged table's Save

  // The save is one transaction: when one of its writes fails, none is kept,
  // and the table still waits.
  auto& h = harness();
  ASSERT_TRUE(
      h.db().Execute("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                     "$$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$"));
  ASSERT_TRUE(
      h.db().Execute("CREATE TRIGGER refuse BEFORE UPDATE ON assessment_pupils FOR EACH "
                     "ROW WHEN (NEW.name = 'Dan Fox') EXECUTE FUNCTION refuse()"));
  EXPECT_EQ(Texts(PressData(save)), std::vector<std::string>{InEnglish(Text::kSomethingWentWrong)});
  EXPECT_EQ(Points(), (std::vector<std::string>{"[5, 5]", "", "", ""}));
  ASSERT_TRUE(h.db().Execute("DROP TRIGGER refuse ON assessment_pupils"));

  auto saved = PressData(save);
  ASSERT_EQ(saved.size(), 3u);  // what was saved, the sheet, the template list
  EXPECT_EQ(saved[0].param("text"), InEnglish(Text::kBatchSaved, {{"count", 3}}));
  EXPECT_EQ(saved[1].method, "sendDocument");
  EXPECT_EQ(Points(), (std::vector<std::string>{"[5, 5]", "[2, 2]", "absent", "[5, 5]"}));
  EXPECT_EQ(Stage(), "main");
  EXPECT_TRUE(PressData(save).empty());  // a second press after the entry ended
  EXPECT_EQ(Points(), (std::vector<std::string>{"[5, 5]", "[2, 2]", "absent", "[5, 5]"}));
}

// A teacher's effort for a class of 25 pupils and 4 criteria, from the main
// menu to the workbook, counted in messages and presses three ways: one pupil
// a message in class order, papers in shuffled order by name, and one pasted
// batch. The README quotes the counts.
TEST_F(ScoreEntry, ATeachersEffortForAClassOfTwentyFiveThreeWays) {
  auto& h = harness();
  std::vector<std::string> names;
  for (int i = 1; i <= 25; ++i)
    names.push_back("Pupil" + std::string(1, static_cast<char>('A' + i - 1)) + " Surname");
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, names);
  std::int64_t template_id =
      h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}",
                       R"(["Writing 10","Speaking 10","Reading 10","Grammar 5"])");
  auto points = [](int i) {
    return std::to_string(i % 11) + " " + std::to_string((i * 3) % 11) + " " +
           std::to_string((i * 7) % 11) + " " + std::to_string(i % 6);
  };
  enum class Way { kInOrder, kShuffledByName, kBatch };
  struct {
    Way way;
    const char* what;
    int want;
  } ways[] = {{Way::kInOrder, "one pupil a message, in class order", 29},
              {Way::kShuffledByName, "papers in shuffled order, by name", 29},
              {Way::kBatch, "one pasted batch", 6}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    effort_ = 0;
    Say("📐 Templates");
    Press("Manage Final - ID: " + std::to_string(template_id));
    Press("Use Template");
    Press(InEnglish(Text::kClassButton, {{"name", "7A"}, {"grade", 7}}));
    std::vector<emulator::Call> last;
    if (way.way == Way::kBatch) {
      std::string batch;
      for (int i = 0; i < 25; ++i) batch += names[i] + "\t" + points(i) + "\n";
      Say(batch);
      last = Press(InEnglish(Text::kSaveButton));
    } else {
      for (int k = 0; k < 25; ++k) {
        int i = way.way == Way::kShuffledByName ? (k * 7) % 25 : k;  // 7 and 25 share no factor
        last = Say(way.way == Way::kShuffledByName ? names[i].substr(0, 6) + " " + points(i)
                                                   : points(i));
      }
    }
    bool sheet = false;
    for (const auto& call : last) sheet = sheet || call.method == "sendDocument";
    EXPECT_TRUE(sheet);
    EXPECT_EQ(effort_, way.want);
    auto stored = testsupport::AssessmentPoints(h.db(), class_id);
    ASSERT_EQ(stored.size(), 25u);
    EXPECT_EQ(stored[3], "[" + std::to_string(3 % 11) + ", " + std::to_string(9 % 11) + ", " +
                             std::to_string(21 % 11) + ", " + std::to_string(3 % 6) + "]");
  }
}

}  // namespace
