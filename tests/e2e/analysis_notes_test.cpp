// The teacher's notes for the results analysis, end to end: asked one by one
// from an assessment's card, each stored as it comes, and printed under the
// analysis of the mark sheet that follows the last one. The real bot, the Bot
// API emulator, PostgreSQL and the real sheet-service.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "handlers/texts.h"
#include "support/bot_harness.h"
#include "support/sheet_workbook.h"

namespace {

using handlers::Language;
using handlers::Phrase;
using handlers::Text;
using testsupport::BotHarness;

constexpr char kCriteria[] = R"(["Writing 10","Speaking 10"])";

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class AnalysisNotes : public testsupport::TeacherTest {
 protected:
  AnalysisNotes() : TeacherTest(BotHarness::MakeUser(9'700'000'001)) {}

  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetService();
  }
  std::vector<emulator::User> Registered() const override { return {teacher, colleague}; }

  std::string Stage() { return harness().Stage(teacher.id).value_or("<none>"); }

  // A finished assessment of one pupil; its ID.
  std::int64_t Assess() {
    auto& h = harness();
    std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, {"Ann"});
    std::int64_t template_id = h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kCriteria);
    Press("Use template " + std::to_string(template_id));
    Say(std::to_string(class_id));
    Say("8\n9");
    return std::stoll(Value("SELECT max(id) FROM assessments").value_or("0"));
  }
  std::vector<emulator::Call> Say(const std::string& text) {
    harness().SendText(teacher, text);
    return harness().Sync();
  }
  std::vector<emulator::Call> Press(const std::string& data, const emulator::User* who = nullptr) {
    EXPECT_TRUE(harness().PressData(who ? *who : teacher, data)) << data;
    return harness().Sync();
  }
  std::optional<std::string> Value(const std::string& sql,
                                   const std::vector<std::string>& params = {}) {
    return harness().Value(sql, params);
  }
  // The stored notes of an assessment: difficulties, causes, correction.
  std::vector<std::string> Notes(std::int64_t id) {
    std::vector<std::string> notes;
    for (const char* column : {"difficulties", "causes", "correction"}) {
      notes.push_back(Value(std::string("SELECT ") + column + " FROM assessments WHERE id = $1",
                            {std::to_string(id)})
                          .value_or("<none>"));
    }
    return notes;
  }
  // The question of a note as the bot words it, with what is written so far.
  std::string Question(Language language, std::int64_t id, Text question,
                       const std::string& written = "") {
    std::string text;
    auto say = [&](Text key, std::vector<handlers::Arg> args = {}) {
      text += handlers::Render(language, Phrase{key, std::move(args)});
    };
    if (question == Text::kNoteDifficultiesQuestion) {
      auto day = Value("SELECT to_char(created_at, 'YYYY-MM-DD') FROM assessments WHERE id = $1",
                       {std::to_string(id)});
      say(Text::kNotesIntro, {{"class", "7A"},
                              {"template", "Final"},
                              {"date", handlers::Day{day.value_or("")}},
                              {"limit", std::int64_t{1000}}});
    }
    say(question);
    if (!written.empty()) say(Text::kNoteWritten, {{"text", written}});
    return text;
  }
  // The texts of column A from the first note's heading on, in row order, as
  // an independent reader sees them.
  std::vector<std::string> NotesOnSheet(const std::vector<emulator::Call>& calls,
                                        const std::string& first_heading) {
    for (const auto& call : calls) {
      if (call.method != "sendDocument" || call.files.empty()) continue;
      auto book = testsupport::ReadWorkbookBytes(call.files[0].content);
      EXPECT_TRUE(book.has_value()) << (book ? "" : book.error().text);
      if (!book) return {};
      std::map<int, std::string> column;
      for (auto& [cell, content] : (*book)["cells"].items()) {
        if (cell[0] != 'A' || !content["value"].is_string()) continue;
        EXPECT_EQ(content["formula"], nullptr) << cell;
        column[std::stoi(cell.substr(1))] = content["value"].get<std::string>();
      }
      std::vector<std::string> texts;
      for (auto& [row, text] : column) {
        if (text == first_heading || !texts.empty()) texts.push_back(text);
      }
      return texts;
    }
    ADD_FAILURE() << "no document was sent";
    return {};
  }

  emulator::User colleague = BotHarness::MakeUser(9'700'000'002);
};

// In English and in Russian: three answers, one refused for its length and a
// photo that answers nothing; then again, kept with "-", cleared and changed.
TEST_F(AnalysisNotes, NotesAreWrittenKeptClearedAndChangedAndTheSheetCarriesThem) {
  struct Case {
    Language language;
    const char* code;
    std::string difficulties, letter, correction, changed;
  } cases[] = {
      {Language::kEnglish, "en", "Fractions:\n=1/2 read as a date", "a", "=SUM(A1)",
       "Revise fractions"},
      {Language::kRussian, "ru",
       "Дроби: сложение с разными знаменателями.\nПеревод «=1/2» в проценты", "ж",
       "-5 баллов за небрежность", "Повторить дроби на уроках 12–14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Press(std::string("Language ") + c.code);
    auto words = [&](Text key) { return handlers::Render(c.language, Phrase{key}); };
    std::int64_t id = Assess();
    const std::string data = std::to_string(id);
    // 1000 characters are a note, 1001 are not; Cyrillic letters count one each.
    const std::string longest = Repeat(c.letter + c.letter + " ", 333) + c.letter;
    ASSERT_EQ(common::CodePoints(longest), 1000u);

    auto first = Press("Notes for assessment " + data);
    ASSERT_EQ(BotHarness::SentTexts(first),
              std::vector<std::string>{Question(c.language, id, Text::kNoteDifficultiesQuestion)});
    EXPECT_EQ(first.back().param("reply_markup").find("Clear note"), std::string::npos);
    EXPECT_EQ(Stage(), "AnalysisNotes_" + data + "_0");

    EXPECT_EQ(BotHarness::SentTexts(Say(c.difficulties)),
              std::vector<std::string>{Question(c.language, id, Text::kNoteCausesQuestion)});
    EXPECT_EQ(Notes(id), (std::vector<std::string>{c.difficulties, "", ""}));
    harness().api().SendPhoto(teacher);
    EXPECT_EQ(BotHarness::SentTexts(harness().Sync()),
              std::vector<std::string>{Question(c.language, id, Text::kNoteCausesQuestion)});
    EXPECT_EQ(BotHarness::SentTexts(Say(longest + c.letter)),
              std::vector<std::string>{
                  handlers::Render(c.language,
                                   Phrase{Text::kNoteTooLong, {{"limit", std::int64_t{1000}}}}) +
                  Question(c.language, id, Text::kNoteCausesQuestion)});
    EXPECT_EQ(Notes(id), (std::vector<std::string>{c.difficulties, "", ""}));
    EXPECT_EQ(BotHarness::SentTexts(Say(longest)),
              std::vector<std::string>{Question(c.language, id, Text::kNoteCorrectionQuestion)});

    auto done = Say(c.correction);
    ASSERT_FALSE(BotHarness::SentTexts(done).empty());
    EXPECT_EQ(BotHarness::SentTexts(done)[0], words(Text::kNotesSaved));
    EXPECT_EQ(Notes(id), (std::vector<std::string>{c.difficulties, longest, c.correction}));
    EXPECT_EQ(Stage(), "main");
    auto sheet = NotesOnSheet(done, words(Text::kSheetDifficulties));
    // The teacher's line break stays; the long note runs over several rows.
    auto line_break = c.difficulties.find('\n');
    ASSERT_GE(sheet.size(), 7u);
    EXPECT_EQ(sheet[0], words(Text::kSheetDifficulties));
    EXPECT_EQ(sheet[1], c.difficulties.substr(0, line_break));
    EXPECT_EQ(sheet[2], c.difficulties.substr(line_break + 1));
    EXPECT_EQ(sheet[3], words(Text::kSheetCauses));
    std::string joined;
    std::size_t at = 4;
    for (; at < sheet.size() && sheet[at] != words(Text::kSheetCorrection); ++at) {
      joined += (joined.empty() ? "" : " ") + sheet[at];
    }
    EXPECT_GT(at, 5u) << "the long note is one row";
    EXPECT_EQ(joined, longest);
    EXPECT_EQ(std::vector<std::string>(sheet.begin() + static_cast<long>(at), sheet.end()),
              (std::vector<std::string>{words(Text::kSheetCorrection), c.correction}));

    // Again: the first kept, the second cleared, the third changed.
    auto again = Press("Notes for assessment " + data);
    EXPECT_EQ(BotHarness::SentTexts(again),
              std::vector<std::string>{
                  Question(c.language, id, Text::kNoteDifficultiesQuestion, c.difficulties)});
    EXPECT_NE(again.back().param("reply_markup").find("Clear note " + data + " 0"),
              std::string::npos);
    EXPECT_EQ(
        BotHarness::SentTexts(Say("-")),
        std::vector<std::string>{Question(c.language, id, Text::kNoteCausesQuestion, longest)});
    // The first question's button is no longer the one awaited.
    EXPECT_TRUE(BotHarness::SentTexts(Press("Clear note " + data + " 0")).empty());
    EXPECT_EQ(BotHarness::SentTexts(Press("Clear note " + data + " 1")),
              std::vector<std::string>{
                  Question(c.language, id, Text::kNoteCorrectionQuestion, c.correction)});
    EXPECT_EQ(Notes(id), (std::vector<std::string>{c.difficulties, "", c.correction}));
    auto changed = Say(c.changed);
    EXPECT_EQ(Notes(id), (std::vector<std::string>{c.difficulties, "", c.changed}));
    EXPECT_EQ(
        NotesOnSheet(changed, words(Text::kSheetDifficulties)),
        (std::vector<std::string>{
            words(Text::kSheetDifficulties), c.difficulties.substr(0, line_break),
            c.difficulties.substr(line_break + 1), words(Text::kSheetCorrection), c.changed}));
  }
}

TEST_F(AnalysisNotes, ATeacherWhoLeavesHalfwayKeepsTheAnsweredNotes) {
  std::int64_t id = Assess();
  const std::string data = std::to_string(id);
  Press("Notes for assessment " + data);
  Say("Fractions");
  // Back to the card: the dialogue ends there, and the next text is no note.
  auto card = Press("Assessment " + data);
  ASSERT_EQ(BotHarness::SentTexts(card).size(), 1u);
  EXPECT_EQ(Stage(), "main");
  Say("Little practice");
  EXPECT_EQ(Notes(id), (std::vector<std::string>{"Fractions", "", ""}));
  // So does the main menu, and what was answered is there the next time.
  Press("Notes for assessment " + data);
  Say("-");
  Say("🏡 Main Menu");
  Say("Little practice");
  EXPECT_EQ(Notes(id), (std::vector<std::string>{"Fractions", "", ""}));
  EXPECT_EQ(BotHarness::SentTexts(Press("Notes for assessment " + data)),
            std::vector<std::string>{
                Question(Language::kEnglish, id, Text::kNoteDifficultiesQuestion, "Fractions")});
}

// An edit is never read as points or as a note, however often it comes:
// score entry says how to mend a pupil's points, a note's question to send
// the text again as a new message; the dialogue waits where it was.
TEST_F(AnalysisNotes, EveryEditOfPointsOrOfANoteIsAnsweredAndChangesNothing) {
  auto& h = harness();
  auto edit = [&](const emulator::Message& sent, const std::string& text) {
    EXPECT_TRUE(h.api().EditText(teacher, sent.message_id, text));
    return BotHarness::SentTexts(h.Sync());
  };
  const std::vector<std::string> not_applied = {
      handlers::Render(Language::kEnglish, Phrase{Text::kEditNotApplied})};
  const std::vector<std::string> not_read = {
      handlers::Render(Language::kEnglish, Phrase{Text::kEditNotRead})};
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, {"Ann", "Ben"});
  std::int64_t template_id = h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kCriteria);
  Press("Use template " + std::to_string(template_id));
  Say(std::to_string(class_id));
  auto points = h.SendText(teacher, "8\n9");
  h.Sync();
  const std::string awaiting = Stage();
  // The same message edited twice: each edit is answered.
  EXPECT_EQ(edit(points, "1\n2"), not_applied);
  EXPECT_EQ(edit(points, "3\n4"), not_applied);
  EXPECT_EQ(Stage(), awaiting);
  EXPECT_EQ(testsupport::AssessmentPoints(h.db(), class_id),
            (std::vector<std::string>{"[8, 9]", ""}));
  Say("10\n10");
  std::int64_t id = std::stoll(Value("SELECT max(id) FROM assessments").value_or("0"));

  Press("Notes for assessment " + std::to_string(id));
  auto note = h.SendText(teacher, "Fractions");
  h.Sync();
  EXPECT_EQ(edit(note, "Decimals"), not_read);
  EXPECT_EQ(edit(note, "Percentages"), not_read);
  EXPECT_EQ(Notes(id), (std::vector<std::string>{"Fractions", "", ""}));
  EXPECT_EQ(Stage(), "AnalysisNotes_" + std::to_string(id) + "_1");
}

TEST_F(AnalysisNotes, AnotherTeachersForgedPressOrStageReachesNothing) {
  std::int64_t id = Assess();
  const std::string data = std::to_string(id);
  Press("Notes for assessment " + data);
  Say("Fractions");
  for (const std::string forged :
       {"Notes for assessment " + data, "Clear note " + data + " 0", "Clear note " + data + " 1"}) {
    SCOPED_TRACE(forged);
    auto calls = Press(forged, &colleague);
    for (const auto& call : calls) {
      EXPECT_NE(call.method, "sendMessage") << call.param("text");
      EXPECT_NE(call.method, "sendDocument");
    }
    EXPECT_EQ(harness().Stage(colleague.id).value_or(""), "main");
  }
  // Even a stage that names the assessment finds nothing of it.
  ASSERT_TRUE(harness()
                  .Query("UPDATE users SET stage = $1 WHERE user_id = $2",
                         {"AnalysisNotes_" + data + "_0", std::to_string(colleague.id)})
                  .has_value());
  harness().SendText(colleague, "Forged");
  for (const auto& call : harness().Sync()) {
    EXPECT_EQ(call.param("text").find("Fractions"), std::string::npos);
    EXPECT_NE(call.method, "sendDocument");
  }
  EXPECT_EQ(Notes(id), (std::vector<std::string>{"Fractions", "", ""}));
  EXPECT_EQ(Stage(), "AnalysisNotes_" + data + "_1");
}

}  // namespace
