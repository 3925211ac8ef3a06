// The teachers' languages end to end: the real bot, the Bot API emulator,
// PostgreSQL and the real sheet-service. A teacher whose app speaks Russian or
// Kazakh does the whole journey in it; a teacher switches language in the
// middle of score entry.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "support/bot_harness.h"
#include "support/sheet_workbook.h"
#include "support/texts.h"

namespace {

using handlers::Text;
using testsupport::BotHarness;
using testsupport::InEnglish;

// The words the teacher types in these tests; any other Latin word in a reply
// would be an English word of the bot's own.
const std::set<std::string> kTeachersWords = {"Ann", "Ben", "Cid", "Excel", "xlsx"};

// The Latin words of text (three letters or more) that are not the teacher's.
std::vector<std::string> EnglishWords(const std::string& text) {
  std::vector<std::string> found;
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : ' ';
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word.push_back(c);
      continue;
    }
    if (word.size() >= 3 && !kTeachersWords.contains(word)) found.push_back(word);
    word.clear();
  }
  return found;
}

struct Journey {
  const char* app_language;
  // The words each step is expected to show, as a teacher of that school reads them.
  const char* phone_request;
  const char* main_menu_start;
  const char* classes;
  const char* add_class;
  const char* class_added;
  const char* manage_class;
  const char* add_students;
  const char* templates;
  const char* add_template;
  const char* template_header;  // the teacher's own, with the exam type of that school
  const char* criteria;
  const char* template_added;
  const char* manage_template;
  const char* use_template;
  const char* class_button;
  const char* above_maximum;  // the refusal of 11 for "10 points"
  const char* absent_word;
  const char* accepted_absent;
  const char* caption_start;
  const char* sheet_title;
  const char* sheet_name;
  const char* sheet_absent;
  const char* sheet_mark;
};

const Journey kJourneys[] = {
    {"ru-RU",
     "Чтобы зарегистрироваться в боте, пожалуйста, отправьте свой номер телефона.",
     "Главное меню",
     "📚 Классы",
     "Добавить класс",
     "Класс успешно добавлен.",
     "Открыть 7A - ID: 1",
     "Добавить учеников",
     "📐 Шаблоны",
     "Добавить шаблон",
     "Итоговый\n7\n2\nСОЧ",
     "Письмо 10\nГоворение 10",
     "Шаблон успешно добавлен!",
     "Открыть Итоговый · 7 кл., 2 четв., СОЧ - ID: 1",
     "Применить шаблон",
     "7A - Параллель: 7",
     "❌ Письмо: 11 — больше максимума (10 баллов).",
     "Н",
     "\n\t✅ Ben: отсутствует (2 из 3). Далее. \n\n",
     "✅ Файл успешно создан.",
     "Ведомость",
     "ФИО ученика",
     "отс.",
     "Оценка"},
    {"kk",
     "Ботқа тіркелу үшін телефон нөміріңізді жіберіңіз.",
     "Басты мәзір",
     "📚 Сыныптар",
     "Сынып қосу",
     "Сынып сәтті қосылды.",
     "Ашу: 7A - ID: 1",
     "Оқушы қосу",
     "📐 Үлгілер",
     "Үлгі қосу",
     "Қорытынды\n7\n2\nТЖБ",
     "Жазылым 10\nАйтылым 10",
     "Үлгі сәтті қосылды!",
     "Ашу: Қорытынды · 7-сынып, 2-тоқсан, ТЖБ - ID: 1",
     "Үлгіні қолдану",
     "7A - Параллель: 7",
     "❌ Жазылым: 11 — ең жоғары 10 ұпайдан артық.",
     "ЖОҚ",
     "\n\t✅ Ben: келмеді (2/3). Келесі. \n\n",
     "✅ Файл сәтті жасалды.",
     "Бағалау парағы",
     "Оқушының аты-жөні",
     "жоқ",
     "Баға"},
};

class Languages : public testsupport::BotTest {
 protected:
  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetService();
  }

  // Every text and button label the bot showed the user so far, and its captions.
  std::vector<std::string> Shown(const emulator::User& user) {
    std::vector<std::string> shown;
    for (const auto& message : harness().api().Messages(user.id)) {
      if (!message.from_bot) continue;
      shown.push_back(message.text);
      shown.push_back(message.caption);
      for (const auto& row : message.inline_keyboard) {
        for (const auto& button : row) shown.push_back(button.text);
      }
      if (message.reply_keyboard) {
        for (const auto& row : *message.reply_keyboard) {
          for (const auto& button : row) shown.push_back(button.text);
        }
      }
    }
    return shown;
  }

  std::string LastText(const emulator::User& user) {
    auto message = harness().LastBotMessage(user);
    return message ? message->text : std::string("<nothing>");
  }

  void Press(const emulator::User& user, const std::string& label) {
    auto pressed = harness().Press(user, label);
    ASSERT_TRUE(pressed.has_value()) << label << ": " << pressed.error().text;
    harness().Sync();
  }

  void Say(const emulator::User& user, const std::string& text) {
    harness().SendText(user, text);
    harness().Sync();
  }
};

TEST_F(Languages, ATeacherWhoseAppSpeaksRussianOrKazakhDoesTheWholeJourneyInIt) {
  std::int64_t id = 9'400'000'001;
  for (const auto& j : kJourneys) {
    SCOPED_TRACE(j.app_language);
    // The database is shared by the rounds: each teacher's rows are their own
    // and the second round's IDs follow the first's.
    ASSERT_TRUE(harness().db().Reset().has_value());
    emulator::User teacher = BotHarness::MakeUser(id++);
    teacher.language_code = j.app_language;

    // Registration: the very first reply is in the app's language.
    Say(teacher, "/start");
    auto request = harness().LastBotMessage(teacher);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->text, j.phone_request);
    harness().ShareOwnContact(teacher);
    harness().Sync();
    EXPECT_EQ(LastText(teacher).rfind(j.main_menu_start, 0), 0u) << LastText(teacher);
    auto stored = harness().Query("SELECT language FROM users WHERE user_id = $1",
                                  {std::to_string(teacher.id)});
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0][0], std::string(j.app_language).substr(0, 2));

    // A class and its students.
    Say(teacher, j.classes);
    Press(teacher, j.add_class);
    Say(teacher, "7A\n7");
    EXPECT_NE(LastText(teacher).find("7A"), std::string::npos);
    Press(teacher, j.manage_class);
    Press(teacher, j.add_students);
    Say(teacher, "Ann\nBen\nCid");

    // A template, its exam type as that school names it.
    Say(teacher, j.templates);
    Press(teacher, j.add_template);
    Say(teacher, j.template_header);
    Say(teacher, j.criteria);
    bool added = false;
    for (const auto& text : Shown(teacher)) added = added || text == j.template_added;
    EXPECT_TRUE(added);

    // Score entry: the class by its button, points on one line and refused
    // beyond their maximum, an absent pupil by the word of that language.
    Press(teacher, j.manage_template);
    Press(teacher, j.use_template);
    Press(teacher, j.class_button);
    Say(teacher, "11 9");
    EXPECT_EQ(LastText(teacher).rfind(j.above_maximum, 0), 0u) << LastText(teacher);
    Say(teacher, "8 9");
    Say(teacher, j.absent_word);
    EXPECT_EQ(LastText(teacher).rfind(j.accepted_absent, 0), 0u) << LastText(teacher);
    Say(teacher, "10\n10");

    // The workbook, its caption and headings in that language.
    auto documents = harness().api().Documents(teacher.id);
    ASSERT_EQ(documents.size(), 1u);
    std::string caption;
    for (const auto& message : harness().api().Messages(teacher.id)) {
      if (message.document) caption = message.caption;
    }
    EXPECT_EQ(caption.rfind(j.caption_start, 0), 0u) << caption;
    testsupport::SheetTempDir dir;
    std::filesystem::path file = dir.path() / "7A.xlsx";
    std::ofstream(file, std::ios::binary) << documents[0].content;
    auto book = testsupport::ReadWorkbook(file);
    ASSERT_TRUE(book.has_value()) << book.error().text;
    std::set<std::string> cells;
    for (auto& [cell, content] : (*book)["cells"].items()) {
      if (content["value"].is_string()) cells.insert(content["value"].get<std::string>());
    }
    for (const char* heading : {j.sheet_title, j.sheet_name, j.sheet_absent, j.sheet_mark}) {
      EXPECT_TRUE(cells.contains(heading)) << heading;
    }
    for (const auto& cell : cells) {
      EXPECT_EQ(EnglishWords(cell), std::vector<std::string>()) << cell;
    }

    // Not one English word of the bot's own on the way; the notices of the
    // presses, which would show the buttons' data, say nothing.
    for (const auto& text : Shown(teacher)) {
      EXPECT_EQ(EnglishWords(text), std::vector<std::string>()) << text;
    }
    int presses = 0;
    for (const auto& call : harness().api().Calls()) {
      if (call.method != "answerCallbackQuery") continue;
      ++presses;
      EXPECT_EQ(call.param("text"), "") << call.param("callback_query_id");
    }
    EXPECT_GE(presses, 6);
  }
}

TEST_F(Languages, SwitchingLanguageInScoreEntryKeepsTheStageAndAsksTheSameQuestionAgainInIt) {
  emulator::User teacher = BotHarness::MakeUser(9'400'000'011);
  ASSERT_TRUE(harness().Register(teacher).has_value());
  std::int64_t class_id = harness().InsertClass(teacher.id, "7A", 7, {"Ann", "Ben"});
  std::int64_t template_id = harness().InsertTemplate(teacher.id, "Final", "{7,2,CHSB}",
                                                      R"(["Writing 10","Speaking 10"])");
  Say(teacher, "📐 Templates");
  Press(teacher, "Manage Final - ID: " + std::to_string(template_id));
  Press(teacher, "Use Template");
  Say(teacher, std::to_string(class_id));
  Say(teacher, "8\n9");
  auto stage = harness().Stage(teacher.id);
  ASSERT_TRUE(stage.has_value());
  ASSERT_EQ(stage->rfind("AssessmentScores_", 0), 0u) << *stage;

  harness().SendText(teacher, "/language");
  harness().Sync();
  auto choice = harness().LastBotMessage(teacher);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->text, InEnglish(Text::kChooseLanguage));
  ASSERT_EQ(choice->inline_keyboard.size(), 3u);
  EXPECT_EQ(choice->inline_keyboard[0][0].text, "🇰🇿 Қазақша");
  EXPECT_EQ(choice->inline_keyboard[1][0].text, "🇷🇺 Русский");
  EXPECT_EQ(choice->inline_keyboard[2][0].text, "🇬🇧 English");
  EXPECT_EQ(harness().Stage(teacher.id).value_or(""), *stage);

  ASSERT_TRUE(harness().Press(teacher, "🇷🇺 Русский").has_value());
  auto calls = harness().Sync();
  auto sent = BotHarness::SentTexts(calls);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "✅ Теперь бот говорит по-русски.");
  EXPECT_EQ(sent[1], handlers::Render(handlers::Language::kRussian,
                                      std::vector<handlers::Phrase>{
                                          {Text::kCriteriaHeader},
                                          {Text::kCriterionLine, {{"criterion", "Writing 10"}}},
                                          {Text::kCriterionLine, {{"criterion", "Speaking 10"}}},
                                          {Text::kScoresQuestion, {{"name", "Ben"}}}}))
      << sent[1];
  // The name first, where Russian cannot decline it.
  EXPECT_TRUE(sent[1].ends_with("\n\nBen: какие баллы?")) << sent[1];
  auto keyboard = harness().api().CurrentReplyKeyboard(teacher.id);
  ASSERT_TRUE(keyboard.has_value());
  ASSERT_FALSE(keyboard->empty());
  EXPECT_EQ((*keyboard)[0][0].text, "📚 Классы");
  EXPECT_EQ(harness().Stage(teacher.id).value_or(""), *stage);

  // The dialogue goes on, in Russian; the English absent word still counts.
  Say(teacher, "abs");
  EXPECT_EQ(harness().api().Documents(teacher.id).size(), 1u);

  // A main-menu label of the English keyboard still on screen routes.
  Say(teacher, "📚 Classes");
  EXPECT_EQ(LastText(teacher).rfind("-- Ваши классы --", 0), 0u) << LastText(teacher);
  // And the choice wins over the app's language from then on.
  Say(teacher, "/start");
  EXPECT_EQ(LastText(teacher).rfind("Главное меню", 0), 0u) << LastText(teacher);
}

// A failure from outside is told in the teacher's words; its raw text, which
// is English, goes to the log.
TEST_F(Languages, AFailingSheetServiceIsToldInRussianAndItsOwnTextIsLogged) {
  emulator::User teacher = BotHarness::MakeUser(9'400'000'013);
  ASSERT_TRUE(harness().Register(teacher).has_value());
  ASSERT_TRUE(harness().Query("UPDATE users SET language = 'ru' WHERE user_id = $1",
                              {std::to_string(teacher.id)}));
  std::int64_t class_id = harness().InsertClass(teacher.id, "7A", 7, {"Ann"});
  std::int64_t template_id =
      harness().InsertTemplate(teacher.id, "Final", "{7,2,СОЧ}", R"(["Writing 10"])");
  ASSERT_TRUE(harness().sheet_service()->Signal(SIGTERM));
  harness().sheet_service()->Wait(std::chrono::seconds(10));
  ASSERT_TRUE(harness().PressData(teacher, "Use template " + std::to_string(template_id)));
  harness().Sync();
  Say(teacher, std::to_string(class_id));
  Say(teacher, "8");
  std::string reply = LastText(teacher);
  EXPECT_EQ(reply.rfind("Что-то пошло не так: ведомость не удалось составить.", 0), 0u) << reply;
  EXPECT_EQ(EnglishWords(reply), std::vector<std::string>()) << reply;
  EXPECT_NE(harness().BotLog().find("was not made: The sheet service did not answer. Post \""),
            std::string::npos)
      << harness().BotLog();
}

// The other prompts a switch asks again: the class to use a template with,
// and one pupil's corrected points in a kept assessment.
TEST_F(Languages, SwitchingLanguageWhileChoosingAClassOrCorrectingAPupilAsksAgainInIt) {
  emulator::User teacher = BotHarness::MakeUser(9'400'000'012);
  ASSERT_TRUE(harness().Register(teacher).has_value());
  std::int64_t class_id = harness().InsertClass(teacher.id, "7A", 7, {"Ann", "Ben"});
  std::int64_t template_id = harness().InsertTemplate(teacher.id, "Final", "{7,2,CHSB}",
                                                      R"(["Writing 10","Speaking 10"])");
  auto switch_to = [&](const std::string& button) {
    auto stage = harness().Stage(teacher.id).value_or("");
    harness().SendText(teacher, "/language");
    harness().Sync();
    EXPECT_TRUE(harness().Press(teacher, button).has_value());
    auto sent = BotHarness::SentTexts(harness().Sync());
    EXPECT_EQ(harness().Stage(teacher.id).value_or(""), stage);
    return sent;
  };

  Say(teacher, "📐 Templates");
  Press(teacher, "Manage Final - ID: " + std::to_string(template_id));
  Press(teacher, "Use Template");
  ASSERT_EQ(harness().Stage(teacher.id).value_or("").rfind("Template_Usage_Enter_Class_ID", 0), 0u);
  auto sent = switch_to("🇰🇿 Қазақша");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "✅ Бот енді қазақ тілінде сөйлейді.");
  EXPECT_EQ(sent[1],
            handlers::Render(handlers::Language::kKazakh,
                             {{Text::kChooseClassHeader},
                              {Text::kClassLine,
                               {{"number", 1}, {"name", "7A"}, {"grade", 7}, {"id", class_id}}}}));

  // The class is chosen and both pupils scored, in Kazakh; then Ann's
  // points are corrected, and the language switched back in the middle.
  Say(teacher, std::to_string(class_id));
  Say(teacher, "8\n9");
  Say(teacher, "7\n6");
  ASSERT_EQ(harness().api().Documents(teacher.id).size(), 1u);
  auto assessment = harness().Query("SELECT id FROM assessments WHERE user_id = $1",
                                    {std::to_string(teacher.id)});
  ASSERT_TRUE(assessment.has_value() && assessment->size() == 1u);
  std::string id = (*assessment)[0][0].value_or("");
  ASSERT_TRUE(harness().PressData(teacher, "Correct assessment " + id).has_value());
  harness().Sync();
  ASSERT_TRUE(harness().PressData(teacher, "Correct pupil " + id + " 0").has_value());
  harness().Sync();
  ASSERT_EQ(harness().Stage(teacher.id).value_or("").rfind("CorrectPoints_", 0), 0u);
  sent = switch_to("🇬🇧 English");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], InEnglish(Text::kCriteriaHeader) +
                         InEnglish(Text::kCriterionLine, {{"criterion", "Writing 10"}}) +
                         InEnglish(Text::kCriterionLine, {{"criterion", "Speaking 10"}}) +
                         InEnglish(Text::kCorrectPrompt, {{"name", "Ann"}}) +
                         InEnglish(Text::kSavedPoints, {{"points", "8, 9"}}));
  Say(teacher, "10\n10");
  EXPECT_EQ(harness().api().Documents(teacher.id).size(), 2u);
}

TEST_F(Languages, TheProfileIsRegisteredInEveryLanguageOnceAndARestartSetsNothingThatIsSet) {
  auto& api = harness().api();
  auto is = [](const char* method, const char* code) {
    return [method, code](const emulator::Call& call) {
      return call.method == method && call.param("language_code") == code;
    };
  };
  // The last thing registered: the Kazakh short description.
  ASSERT_TRUE(api.WaitForCall(is("setMyShortDescription", "kk"), 0, std::chrono::seconds(30)));
  std::map<std::string, int> sets;
  for (const auto& call : api.Calls()) {
    if (call.method.starts_with("setMy")) {
      EXPECT_TRUE(call.ok()) << call.method << " " << call.reply;
      ++sets[call.method + " " + call.param("language_code")];
    }
  }
  EXPECT_EQ(sets, (std::map<std::string, int>{{"setMyCommands ", 1},
                                              {"setMyCommands kk", 1},
                                              {"setMyCommands ru", 1},
                                              {"setMyDescription ", 1},
                                              {"setMyDescription kk", 1},
                                              {"setMyDescription ru", 1},
                                              {"setMyShortDescription ", 1},
                                              {"setMyShortDescription kk", 1},
                                              {"setMyShortDescription ru", 1}}));
  std::string ru_commands;
  for (const auto& call : api.Calls()) {
    if (is("setMyCommands", "ru")(call)) ru_commands = call.param("commands");
  }
  EXPECT_EQ(
      nlohmann::json::parse(ru_commands),
      nlohmann::json::parse(R"j([{"command":"start","description":"Главное меню (и регистрация)"},
                                      {"command":"help","description":"Как пользоваться ботом"},
                                      {"command":"language","description":"Сменить язык"}])j"));

  // A restart reads all of it again and finds nothing to set.
  std::uint64_t before = api.LastSeq();
  ASSERT_EQ(harness().StopBot(), 0);
  ASSERT_TRUE(harness().RestartBot().has_value());
  ASSERT_TRUE(api.WaitForCall(is("getMyShortDescription", "kk"), before, std::chrono::seconds(30)));
  auto any_set = [](const emulator::Call& call) { return call.method.starts_with("setMy"); };
  EXPECT_FALSE(api.WaitForCall(any_set, before, std::chrono::milliseconds(500)).has_value());
}

// Score entry in any order and a whole class at once, in Russian: names typed
// on a Russian keyboard, a name of several pupils, a range refusal naming its
// pupil, and a class's table saved.
TEST_F(Languages, ARussianTeacherNamesPupilsInAnyOrderAndSavesAClassAtOnce) {
  emulator::User teacher = BotHarness::MakeUser(9'400'000'013);
  ASSERT_TRUE(harness().Register(teacher).has_value());
  ASSERT_TRUE(harness().Query("UPDATE users SET language = 'ru' WHERE user_id = $1",
                              {std::to_string(teacher.id)}));
  harness().Sync();
  std::size_t registration = Shown(teacher).size();  // in English, before the switch
  auto ru = [](Text key, std::vector<handlers::Arg> args = {}) {
    return handlers::Render(handlers::Language::kRussian, handlers::Phrase{key, std::move(args)});
  };
  std::int64_t class_id = harness().InsertClass(
      teacher.id, "7A", 7, {"Ахметова Айгерим", "Ахметов Арман", "Сәрсенова Әлия", "Ким Анна"});
  std::int64_t template_id = harness().InsertTemplate(teacher.id, "Итоговый", "{7,2,СОЧ}",
                                                      R"(["Письмо 10","Говорение 10"])");
  ASSERT_TRUE(harness().PressData(teacher, "Use template " + std::to_string(template_id)));
  harness().Sync();
  Press(teacher, ru(Text::kClassButton, {{"name", "7A"}, {"grade", 7}}));
  auto question = [&](const std::string& name) {
    return ru(Text::kScoresQuestion, {{"name", name}});
  };
  auto accepted = [&](const std::string& name, int done) {
    return ru(Text::kAccepted, {{"name", name}, {"number", done}, {"count", 4}});
  };

  struct {
    const char* what;
    std::string typed;
    std::string press;  // a button to press after it
    std::string reply;  // the last reply, or, when the sheet follows, the one before it
    bool sheet_follows = false;
  } steps[] = {
      {"a Kazakh name typed with Russian letters", "Сарсенова 5 6", "",
       accepted("Сәрсенова Әлия", 1) + question("Ахметова Айгерим")},
      {"a name of two pupils waits for a press", "ахм 3 4", "",
       ru(Text::kWhichPupil, {{"words", "ахм"}})},
      {"the pupil pressed", "", "Ахметов Арман",
       accepted("Ахметов Арман", 2) + question("Ахметова Айгерим")},
      {"a point beyond its maximum names the pupil", "Ким 11 1", "",
       ru(Text::kRefusedFor, {{"name", "Ким Анна"}}) +
           ru(Text::kPointAboveMaximum,
              {{"criterion", "Письмо"}, {"points", 11}, {"maximum", 10}}) +
           question("Ахметова Айгерим")},
      {"a class's table", "8 9\nКим 1 1", "",
       ru(Text::kBatchHeader) +
           ru(Text::kBatchEntry,
              {{"number", 1}, {"name", "Ахметова Айгерим"}, {"points", "8, 9"}}) +
           ru(Text::kBatchEntry, {{"number", 4}, {"name", "Ким Анна"}, {"points", "1, 1"}})},
      {"saved: the sheet follows", "", ru(Text::kSaveButton), ru(Text::kBatchSaved, {{"count", 2}}),
       true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (!step.typed.empty()) Say(teacher, step.typed);
    if (!step.press.empty()) Press(teacher, step.press);
    if (step.sheet_follows) {
      ASSERT_EQ(harness().api().Documents(teacher.id).size(), 1u);
      bool said = false;
      for (const auto& text : Shown(teacher)) said = said || text == step.reply;
      EXPECT_TRUE(said) << step.reply;
      continue;
    }
    EXPECT_EQ(LastText(teacher), step.reply);
  }
  EXPECT_EQ(testsupport::AssessmentPoints(harness().db(), class_id),
            (std::vector<std::string>{"[8, 9]", "[3, 4]", "[5, 6]", "[1, 1]"}));
  auto shown = Shown(teacher);
  for (std::size_t i = registration; i < shown.size(); ++i) {
    EXPECT_EQ(EnglishWords(shown[i]), std::vector<std::string>()) << shown[i];
  }
}

}  // namespace
