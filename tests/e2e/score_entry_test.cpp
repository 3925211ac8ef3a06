// Score entry the way teachers mark papers, end to end: the real bot, the Bot
// API emulator, PostgreSQL and the real sheet-service. Pupils named in any
// order, several of a name chosen by a button, a whole class in one message
// saved or cancelled, who is left and the sheet now.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "emulator/long_text.h"
#include "handlers/language.h"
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
  void SpeakIn(handlers::Language language) {
    ASSERT_TRUE(harness().Query(
        "UPDATE users SET language = $1 WHERE user_id = $2",
        {std::string(handlers::LanguageCode(language)), std::to_string(teacher.id)}));
  }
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
      {"the same points again: saved, with no old points to tell",
       "Сәрсенова 7 7",
       {accepted("Сәрсенова Әлия", 1) + first},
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
      {"no such pupil: one reply that says so, and the question again",
       "Bob 1 1",
       {InEnglish(Text::kNoPupilInClass, {{"class", "7A"}, {"words", "Bob"}}) + first},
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
  // The question comes back at once; the sheet follows when it is made.
  auto now = Press(InEnglish(Text::kSheetNowButton));
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].param("text"), ScoresQuestion("Ким Анна"));
  EXPECT_EQ(now[0].param("reply_markup"), QuestionKeyboard(a, 5, template_id_));
  EXPECT_EQ(now[1].method, "sendDocument");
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

  // Named rows pasted from a spreadsheet, with lines that cannot be read:
  // nothing is taken, and every such line is listed with why.
  auto refused = Say("1\tAnn Lee\t8\t9\n2\tBen Ray\t7\t11\nnobody 1 1\nFox 3 3\nBen 6 6\n");
  EXPECT_EQ(
      Texts(refused),
      std::vector<std::string>{
          InEnglish(Text::kBatchRefused) +
          InEnglish(Text::kLineOutOfRange, {{"line", "2\tBen Ray\t7\t11"}}) +
          InEnglish(Text::kPointAboveMaximum,
                    {{"criterion", "Speaking"}, {"points", 11}, {"maximum", 10}}) +
          InEnglish(Text::kLineEnd) + InEnglish(Text::kLineNoPupil, {{"line", "nobody 1 1"}}) +
          InEnglish(Text::kLineSeveralPupils, {{"line", "Fox 3 3"}}) + ScoresQuestion("Ann Lee")});
  EXPECT_EQ(Points(), nothing);
  EXPECT_EQ(Stage(), at_first);

  auto table = Say("1\tAnn Lee\t8\t9\nBen 6 6\n");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(
      table[0].param("text"),
      InEnglish(Text::kBatchHeader) +
          InEnglish(Text::kBatchEntry, {{"number", 1}, {"name", "Ann Lee"}, {"points", "8, 9"}}) +
          InEnglish(Text::kBatchEntry, {{"number", 2}, {"name", "Ben Ray"}, {"points", "6, 6"}}));
  EXPECT_EQ(Points(), nothing);
  EXPECT_EQ(Stage(), "AssessmentWaiting_" + std::to_string(a) + "_0");
  std::string save = ButtonData(InEnglish(Text::kSaveButton));
  std::string cancel = ButtonData(InEnglish(Text::kCancelButton));
  EXPECT_EQ(Texts(Press(InEnglish(Text::kCancelButton))),
            std::vector<std::string>{InEnglish(Text::kBatchCancelled) + ScoresQuestion("Ann Lee")});
  EXPECT_EQ(Points(), nothing);
  EXPECT_EQ(Stage(), at_first);
  EXPECT_TRUE(PressData(cancel).empty());  // a second press does nothing
  // A Save of the cancelled table stores nothing, and the press says so.
  ASSERT_TRUE(harness().PressData(teacher, save));
  auto gone = harness().Sync();
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].method, "answerCallbackQuery");
  EXPECT_EQ(gone[0].param("text"), InEnglish(Text::kWaitingGone));

  // Rows go to the pupils in class order from the awaited one; a later line
  // for the same pupil wins.
  Say("5 5");  // Ann
  table = Say("8 9\nabs\n5 5\nBen 2 2");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(
      table[0].param("text"),
      InEnglish(Text::kBatchHeader) +
          InEnglish(Text::kBatchEntry, {{"number", 2}, {"name", "Ben Ray"}, {"points", "2, 2"}}) +
          InEnglish(Text::kBatchTwice) +
          InEnglish(Text::kBatchEntryAbsent, {{"number", 3}, {"name", "Cid Fox"}}) +
          InEnglish(Text::kBatchEntry, {{"number", 4}, {"name", "Dan Fox"}, {"points", "5, 5"}}));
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

// Each pupil's points as the delivered workbook holds them: the cells right
// of the one holding the pupil's name.
std::map<std::string, std::string> PointsInBook(const emulator::Call& document,
                                                const std::vector<std::string>& names,
                                                std::size_t criteria) {
  std::map<std::string, std::string> points;
  auto book = testsupport::ReadWorkbookBytes(document.files.at(0).content);
  EXPECT_TRUE(book.has_value()) << book.error().text;
  if (!book) return points;
  const auto& cells = (*book)["cells"];
  for (auto& [cell, content] : cells.items()) {
    if (!content["value"].is_string()) continue;
    std::string name = content["value"].get<std::string>();
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    std::string row = cell.substr(1);
    nlohmann::json values = nlohmann::json::array();
    for (std::size_t i = 1; i <= criteria; ++i) {
      std::string at = std::string(1, static_cast<char>(cell[0] + i)) + row;
      values.push_back(cells.contains(at) ? cells[at]["value"] : nlohmann::json());
    }
    points[name] = values.dump();
  }
  return points;
}

const emulator::Call* Document(const std::vector<emulator::Call>& calls) {
  for (const auto& call : calls) {
    if (call.method == "sendDocument") return &call;
  }
  return nullptr;
}

// Copied from a spreadsheet, a pupil's empty row is a line of tabs, and the
// text brings invisible marks and Windows line ends: every later row still
// lands on its own pupil, in each language.
TEST_F(ScoreEntry, AnEmptyRowKeepsEveryLaterPupilInPlace) {
  for (handlers::Language language : {handlers::Language::kEnglish, handlers::Language::kRussian}) {
    SCOPED_TRACE(handlers::LanguageCode(language));
    SpeakIn(language);
    Begin({"Ахметова Айгерим", "Бекова Дана", "Жұмабекова Әсем", "Ким Анна"});
    auto table = Say("8\t9\r\n\t\r\n\u200F7\t7\r\n\u200B\uFF16\t6");
    ASSERT_EQ(table.size(), 1u);
    auto in = [&](Text key, std::vector<handlers::Arg> args) {
      return handlers::Render(language, handlers::Phrase{key, std::move(args)});
    };
    EXPECT_EQ(table[0].param("text"),
              in(Text::kBatchHeader, {}) +
                  in(Text::kBatchEntry,
                     {{"number", 1}, {"name", "Ахметова Айгерим"}, {"points", "8, 9"}}) +
                  in(Text::kBatchEntryNothing, {{"number", 2}, {"name", "Бекова Дана"}}) +
                  in(Text::kBatchEntry,
                     {{"number", 3}, {"name", "Жұмабекова Әсем"}, {"points", "7, 7"}}) +
                  in(Text::kBatchEntry, {{"number", 4}, {"name", "Ким Анна"}, {"points", "6, 6"}}));
    PressData(ButtonData(in(Text::kSaveButton, {})));
    EXPECT_EQ(Points(), (std::vector<std::string>{"[8, 9]", "", "[7, 7]", "[6, 6]"}));
    // The pupil with nothing is the one still asked for.
    auto last = Say("5 5");
    const emulator::Call* sheet = Document(last);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(
        PointsInBook(*sheet, {"Ахметова Айгерим", "Бекова Дана", "Жұмабекова Әсем", "Ким Анна"}, 2),
        (std::map<std::string, std::string>{{"Ахметова Айгерим", "[8,9]"},
                                            {"Бекова Дана", "[5,5]"},
                                            {"Жұмабекова Әсем", "[7,7]"},
                                            {"Ким Анна", "[6,6]"}}));
  }
}

// An edit while a table waits for Save is answered, every time, and the
// table still waits: edits are not read.
TEST_F(ScoreEntry, AnEditWhileATableWaitsIsAnsweredAndTheTableStillWaits) {
  auto& h = harness();
  Begin({"Ann Lee", "Ben Ray"});
  emulator::Message sent = h.SendText(teacher, "8 9\n7 7");
  h.Sync();
  std::string save = ButtonData(InEnglish(Text::kSaveButton));
  for (const char* edit : {"1 1\n2 2", "3 3\n4 4"}) {
    SCOPED_TRACE(edit);
    ASSERT_TRUE(h.api().EditText(teacher, sent.message_id, edit));
    EXPECT_EQ(Texts(h.Sync()), std::vector<std::string>{InEnglish(Text::kEditNotApplied)});
  }
  auto saved = PressData(save);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved[0].param("text"), InEnglish(Text::kBatchSaved, {{"count", 2}}));
  EXPECT_EQ(Points(), (std::vector<std::string>{"[8, 9]", "[7, 7]"}));
}

// What teachers type, read as they mean it: a name typed decomposed or with
// a typographic apostrophe, full-width digits, Windows line ends, a whole
// name that ends in an absent word, and a NUL that could only be stored cut.
TEST_F(ScoreEntry, TextsAreReadAsTeachersMeanThem) {
  Begin({"Zoë Lane", "O'Brien Kit", "Ким Н", "Ким Лев"});
  Say("Zoe\u0308 3 3");
  Say("O’Brien \uFF15 \uFF16");
  EXPECT_EQ(Points(), (std::vector<std::string>{"[3, 3]", "[5, 6]", "", ""}));
  auto named = Texts(Say("Ким Н"));
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[1], InEnglish(Text::kPointsMissing, {{"words", "Ким Н"}}));
  Say("8\r\n9");
  EXPECT_EQ(Points(), (std::vector<std::string>{"[3, 3]", "[5, 6]", "[8, 9]", ""}));
  std::string with_nul = "Ким Лев 1";
  with_nul += '\0';
  with_nul += " 2";
  EXPECT_EQ(Texts(Say(with_nul)), std::vector<std::string>{BadScores()});
  EXPECT_EQ(Points(), (std::vector<std::string>{"[3, 3]", "[5, 6]", "[8, 9]", ""}));
}

// A paste longer than one message comes as Telegram's app sends it: in two
// parts cut inside a line, or in three cut at line ends. The parts make one
// table, saved whole, each pupil with their own points.
TEST_F(ScoreEntry, APasteTelegramSplitIsOneTableSavedWhole) {
  auto& h = harness();
  const char* kFour = R"(["Writing 10","Speaking 10","Reading 10","Grammar 5"])";
  auto points = [](std::size_t i) {
    return std::to_string(i % 11) + "\t" + std::to_string((i * 3) % 11) + "\t" +
           std::to_string((i * 7) % 11) + "\t" + std::to_string(i % 6);
  };
  struct {
    handlers::Language language;
    std::string surname;  // long enough for the parts wanted
    std::size_t parts;
  } cases[] = {{handlers::Language::kEnglish, "Longsurname", 2},
               {handlers::Language::kRussian, "Жұмабекова-Ахметова Айгерим-Әсем", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parts);
    SpeakIn(c.language);
    std::vector<std::string> names;
    // Told apart by two letters: a word of digits would be read as points.
    auto letter = [&](std::size_t n) {
      if (c.language != handlers::Language::kRussian) {
        return std::string(1, static_cast<char>('a' + n % 26));
      }
      auto code = static_cast<unsigned>(0x430 + n % 32);  // а to я, two bytes each
      return std::string{static_cast<char>(0xC0 | (code >> 6)),
                         static_cast<char>(0x80 | (code & 0x3F))};
    };
    std::size_t base = c.language == handlers::Language::kRussian ? 32 : 26;
    for (std::size_t i = 0; i < 200; ++i) {
      names.push_back(c.surname + " " + letter(i / base) + letter(i % base));
    }
    class_id_ = h.InsertClass(teacher.id, "7A", 7, names);
    std::int64_t tmpl = h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kFour);
    ASSERT_TRUE(h.PressData(teacher, "Use template " + std::to_string(tmpl)));
    h.Sync();
    Say(std::to_string(class_id_));

    std::string paste;
    for (std::size_t i = 0; i < names.size(); ++i) paste += names[i] + "\t" + points(i) + "\n";
    std::vector<std::string> parts = emulator::SplitLongText(paste);
    if (c.parts == 2) {
      // Cut inside a row, at the tab before its third point.
      std::size_t row = paste.rfind('\n', paste.rfind('\n', emulator::kMaxTextUnits - 1) - 1);
      std::size_t cut = paste.find('\t', paste.find('\t', paste.find('\t', row + 1) + 1) + 1);
      parts = {paste.substr(0, cut), paste.substr(cut + 1)};
    }
    ASSERT_EQ(parts.size(), c.parts);
    std::string save;
    for (const auto& part : parts) {
      ASSERT_LE(common::Utf16Length(part), emulator::kMaxTextUnits);
      auto reply = Say(part);
      ASSERT_FALSE(reply.empty());
      save = ButtonData(handlers::Render(c.language, handlers::Phrase{Text::kSaveButton}));
      ASSERT_FALSE(save.empty()) << reply.back().param("text");
    }
    auto saved = PressData(save);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved[0].param("text"),
              handlers::Render(c.language, handlers::Phrase{Text::kBatchSaved, {{"count", 200}}}));
    std::vector<std::string> want;
    std::map<std::string, std::string> in_book;
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string each = points(i);
      std::replace(each.begin(), each.end(), '\t', ',');
      in_book[names[i]] = "[" + each + "]";
      for (std::size_t at = each.find(','); at != std::string::npos; at = each.find(',', at + 2)) {
        each.insert(at + 1, " ");
      }
      want.push_back("[" + each + "]");
    }
    EXPECT_EQ(Points(), want);
    const emulator::Call* sheet = Document(saved);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(PointsInBook(*sheet, names, 4), in_book);
  }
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
