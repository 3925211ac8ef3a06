// The bot's start, its registration gate, the main menu and its stop, driven
// through the real binary against the Bot API emulator and PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/bot_harness.h"
#include "support/database_required.h"
#include "support/process.h"
#include "support/sheet_workbook.h"
#include "support/texts.h"

namespace {

using handlers::Text;
using testsupport::BotHarness;
using testsupport::InEnglish;
using namespace std::chrono_literals;

const std::string kMainMenu = InEnglish(Text::kMainMenu);
constexpr char kMainMenuKeyboard[] =
    R"({"keyboard":[[{"text":"📚 Classes"}],[{"text":"📐 Templates"}],[{"text":"❓ Help"}],)"
    R"([{"text":"🏡 Main Menu"}]],"resize_keyboard":true})";
const std::string kPhoneRequest = InEnglish(Text::kPhoneRequest);

std::vector<emulator::Call> Sends(const std::vector<emulator::Call>& calls) {
  std::vector<emulator::Call> sends;
  for (const auto& call : calls) {
    if (call.method != "answerCallbackQuery") sends.push_back(call);
  }
  return sends;
}

class Spine : public testsupport::BotTest {
 protected:
  emulator::User teacher = BotHarness::MakeUser(9'100'000'001);
  emulator::User stranger = BotHarness::MakeUser(9'100'000'002);
};

TEST_F(Spine, AnUnregisteredSenderIsAskedForTheContactWhateverItSends) {
  auto& h = harness();
  h.SendText(stranger, "/start");
  h.SendText(stranger, "📚 Classes");
  h.api().SendPhoto(stranger);
  auto calls = h.Sync();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.method, "sendMessage");
    EXPECT_EQ(call.param("text"), kPhoneRequest);
    EXPECT_EQ(
        call.param("reply_markup"),
        R"({"keyboard":[[{"text":"Send Phone Number","request_contact":true}]],"resize_keyboard":true})");
    EXPECT_EQ(call.param("parse_mode"), "");
  }
  EXPECT_EQ(h.Stage(stranger.id).error().kind, common::ErrorKind::kNoRow);
}

TEST_F(Spine, OnlyTheSendersOwnContactRegisters) {
  auto& h = harness();
  h.api().SendContact(stranger, "+15550000001", teacher.id, "Someone else");
  h.api().SendContact(stranger, "+15550000002", std::nullopt, "Phone book entry");
  EXPECT_TRUE(h.Sync().empty());
  EXPECT_FALSE(h.Stage(stranger.id).has_value());

  h.ShareOwnContact(stranger);
  auto calls = h.Sync();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].param("text"), kMainMenu);
  EXPECT_EQ(calls[0].param("reply_markup"), kMainMenuKeyboard);
  EXPECT_EQ(*h.Stage(stranger.id), "main");
  auto rows = h.Query("SELECT user_id::text, stage FROM users");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);  // the phone number is stored nowhere
  EXPECT_EQ((*rows)[0][0], std::to_string(stranger.id));

  // A registered user's contact is an ordinary message with no text: no second row.
  h.ShareOwnContact(stranger);
  EXPECT_TRUE(h.Sync().empty());
  EXPECT_EQ(h.Query("SELECT count(*)::text FROM users")->at(0)[0], "1");
}

TEST_F(Spine, MenuWordsLeaveAnyDialogueAndOtherTextsDoNot) {
  auto& h = harness();
  ASSERT_TRUE(h.Register(teacher));
  h.Sync();
  struct {
    const char* text;
    std::string stage_before;
    bool shows_main_menu;
    std::string stage_after;
  } cases[] = {
      {"/start", "add_class", true, "main"},
      {"🏡 Main Menu", "AssessmentScores_1_2", true, "main"},
      {"/start ", "delete template", false, "delete template"},
      {"/START", "main", false, "main"},
      {"/start@mark_sheets_bot", "main", false, "main"},
      {"🏡 Main Menu please", "main", false, "main"},
      {"❓ Help ", "main", false, "main"},
      {"anything", "something unknown", false, "something unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(h.Query("UPDATE users SET stage = $1 WHERE user_id = $2",
                        {c.stage_before, std::to_string(teacher.id)}));
    h.SendText(teacher, c.text);
    auto calls = h.Sync();
    if (c.shows_main_menu) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].param("text"), kMainMenu);
      EXPECT_EQ(calls[0].param("reply_markup"), kMainMenuKeyboard);
    } else {
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(*h.Stage(teacher.id), c.stage_after);
  }
}

TEST_F(Spine, AnEditedMessageIsIgnored) {
  auto& h = harness();
  ASSERT_TRUE(h.Register(teacher));
  auto sent = h.SendText(teacher, "hello");
  h.Sync();
  ASSERT_TRUE(h.api().EditText(teacher, sent.message_id, "/start"));
  EXPECT_TRUE(h.Sync().empty());
}

TEST_F(Spine, EveryPressIsAnsweredWithItsDataEvenFromAnUnregisteredUser) {
  auto& h = harness();
  h.SendText(stranger, "hi");
  h.Sync();
  auto message = h.LastBotMessage(stranger);
  ASSERT_TRUE(message);
  auto query = h.api().Press(stranger, message->message_id, "Return to classes.");
  ASSERT_TRUE(query.has_value());
  h.Sync();
  bool answered = false;
  for (const auto& answer : h.api().CallbackAnswers()) {
    if (answer.callback_query_id == *query) {
      answered = true;
      EXPECT_EQ(answer.text, "Return to classes.");
      EXPECT_FALSE(answer.show_alert);
    }
  }
  EXPECT_TRUE(answered);
  EXPECT_FALSE(h.Stage(stranger.id).has_value());
}

TEST_F(Spine, ReturnBackToTheMainMenuShowsTheMenuThenDeletesThePressedMessage) {
  auto& h = harness();
  ASSERT_TRUE(h.Register(teacher));
  h.Sync();
  ASSERT_TRUE(h.Query("UPDATE users SET stage = 'remove_class'"));
  auto pressed = h.LastBotMessage(teacher);
  ASSERT_TRUE(h.PressData(teacher, "Return to the main menu."));
  auto calls = Sends(h.Sync());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "sendMessage");
  EXPECT_EQ(calls[0].param("text"), kMainMenu);
  EXPECT_EQ(calls[1].method, "deleteMessage");
  EXPECT_EQ(calls[1].param("message_id"), std::to_string(pressed->message_id));
  EXPECT_EQ(*h.Stage(teacher.id), "main");

  // The message is gone now: deleting it again fails, is logged, and the menu still comes.
  ASSERT_TRUE(h.api().Press(teacher, pressed->message_id, "Return to the main menu."));
  calls = Sends(h.Sync());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].ok());
  EXPECT_NE(
      h.BotLog().find(
          "An error occured while deleting a message: Bad Request: message to delete not found"),
      std::string::npos);
}

TEST_F(Spine, ACallbackThatMatchesNothingIsOnlyAnswered) {
  auto& h = harness();
  ASSERT_TRUE(h.Register(teacher));
  h.Sync();
  ASSERT_TRUE(h.PressData(teacher, "Delete template with ID 5"));  // not in stage "delete template"
  auto calls = h.Sync();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "answerCallbackQuery");
}

TEST_F(Spine, SigtermHandlesEveryFetchedUpdateConfirmsThemAndExitsZero) {
  auto& h = harness();
  ASSERT_TRUE(h.Register(teacher));
  h.Sync();
  // Slow replies keep fetched updates waiting in the bot's queue when the signal comes.
  h.api().InjectFault("sendMessage", emulator::Fault::Delay(100ms, 20));
  auto before = h.api().LastSeq();
  emulator::Message last;
  for (int i = 0; i < 20; ++i) last = h.SendText(teacher, "/start");
  // The signal comes once the bot holds every message, however busy the machine.
  ASSERT_TRUE(h.WaitUntilFetched(last, before, 10s));
  ExpectBotToEnd();
  auto status = h.StopBot(SIGTERM);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  std::size_t menus = 0;
  for (const auto& call : h.api().Calls()) {
    if (call.method == "sendMessage" && call.param("text") == kMainMenu) ++menus;
  }
  // Each "/start" was either handled and confirmed, or is still waiting for
  // the next start; none is lost and none will come twice.
  EXPECT_GT(menus - 1, 1u);
  EXPECT_EQ(menus - 1 + h.api().PendingUpdates(), 20u);
  // The confirmation: a poll that waits for nothing, with the offset past the handled ones.
  auto calls = h.api().Calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const emulator::Call& call) {
    return call.method == "getUpdates" && call.param("timeout") == "0" &&
           !call.param("offset").empty();
  }));
}

testsupport::ProcessOptions WithEnv(std::vector<std::string> env) {
  testsupport::ProcessOptions options;
  options.env = std::move(env);
  return options;
}

// Start-up failures, without the harness's running bot.
using StartUp = testsupport::DatabaseTest;

// Telegram answers a token that is not a bot's with 401: no restart mends it.
TEST_F(StartUp, ARejectedTokenEndsTheProcessWithStatusTwoAndTheTokenMasked) {
  auto api = emulator::BotApiEmulator::Start();
  ASSERT_TRUE(api.has_value());
  auto bot = testsupport::ChildProcess::Start(
      testsupport::BuildPath("bot"), {},
      WithEnv({"DATABASE_URL=" + database_url(), "TELEGRAM_BOT_API=999:WRONG-sentinel-token",
               "TELEGRAM_API_URL=" + (*api)->base_url()}));
  ASSERT_TRUE(bot.has_value());
  auto status = bot->Wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 2);
  std::string log = bot->Output();
  EXPECT_NE(log.find("Unauthorized"), std::string::npos) << log;
  EXPECT_EQ(log.find("WRONG-sentinel"), std::string::npos) << log;
  EXPECT_EQ(log.find("BOT has started..."), std::string::npos);
}

TEST_F(StartUp, AMalformedDatabaseAddressEndsTheProcessBeforeAnythingElse) {
  auto bot = testsupport::ChildProcess::Start(
      testsupport::BuildPath("bot"), {},
      WithEnv({"DATABASE_URL=postgres://u@h/db?bogus_option=1", "TELEGRAM_BOT_API=1:x",
               "TELEGRAM_API_URL=http://127.0.0.1:1"}));
  ASSERT_TRUE(bot.has_value());
  auto status = bot->Wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_NE(bot->Output().find("couldn't connect to db: "), std::string::npos) << bot->Output();
}

// A password written in DATABASE_URL reaches no line the bot writes, nor
// what --check prints, even where libpq's error quotes the address.
TEST_F(StartUp, ThePasswordInTheDatabaseAddressIsNeverWrittenOut) {
  for (const char* url :
       {"postgres://u:SeCrEt-1@[127.0.0.1:9/db", "postgres://u:SeCrEt%zz@127.0.0.1:9/db",
        "postgresql://u:SeCrEt-3@127.0.0.1:9/db?connect_timeout=1",
        "host=127.0.0.1 port=9 connect_timeout=1 password='SeCrEt 4'",
        "host=127.0.0.1 port=x password=SeCrEt-5"}) {
    SCOPED_TRACE(url);
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"--check"}}) {
      auto bot = testsupport::ChildProcess::Start(
          testsupport::BuildPath("bot"), args,
          WithEnv({std::string("DATABASE_URL=") + url, "TELEGRAM_BOT_API=1:x",
                   "TELEGRAM_API_URL=http://127.0.0.1:1",
                   "SHEET_SERVICE_URL=http://127.0.0.1:9/v1/xlsx", "TELEGRAM_CONNECT_TIMEOUT=1",
                   "TELEGRAM_CALL_TIMEOUT=1"}));
      ASSERT_TRUE(bot.has_value());
      auto status = bot->Wait(30s);
      ASSERT_TRUE(status.has_value());
      EXPECT_NE(*status, 0);
      EXPECT_EQ(bot->Output().find("SeCrEt"), std::string::npos) << bot->Output();
    }
  }
}

// The backup's dump and the guide's restore: each of PostgreSQL's programs
// gets the connection in libpq's environment, the password on no command
// line, and works on the real database.
TEST_F(StartUp, PostgresProgramsGetTheConnectionInTheEnvironmentNeverOnTheCommandLine) {
  testsupport::SheetTempDir dir;
  struct {
    const char* option;
    const char* tool;
    std::vector<std::string> args;
    const char* seen_args;  // as the program got them
  } cases[] = {
      {"--pg-dump",
       "pg_dump",
       {"--format=custom", "--file=x.dump"},
       "--format=custom --file=x.dump"},
      // pg_restore restores into a database only when it names one: its name alone.
      {"--pg-restore",
       "pg_restore",
       {"--single-transaction", "x.dump"},
       "--dbname=marks --single-transaction x.dump"},
      {"--psql", "psql", {"--file=x.sql"}, "--file=x.sql"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    auto fake = dir.path() / c.tool;
    std::ofstream(fake) << "#!/bin/sh\n"
                           "{ echo \"args: $*\"; env | grep -E '^(PG|DATABASE_URL)' | sort; } >\""
                        << (dir.path() / "seen").string() << "\"\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    std::vector<std::string> args = {c.option};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto bot = testsupport::ChildProcess::Start(
        testsupport::BuildPath("bot"), args,
        WithEnv({"DATABASE_URL=postgresql://teacher:SeCrEt@db.example:5433/marks?sslmode=disable",
                 "PATH=" + dir.path().string() + ":/usr/bin:/bin"}));
    ASSERT_TRUE(bot.has_value());
    EXPECT_EQ(bot->Wait(20s), 0) << bot->Output();
    std::ifstream seen(dir.path() / "seen");
    std::string text((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.starts_with(std::string("args: ") + c.seen_args + "\n")) << text;
    for (const char* line :
         {"\nPGDATABASE=marks\n", "\nPGHOST=db.example\n", "\nPGPASSWORD=SeCrEt\n",
          "\nPGPORT=5433\n", "\nPGSSLMODE=disable\n", "\nPGUSER=teacher\n"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << " is missing in:\n" << text;
    }
    EXPECT_EQ(text.find("DATABASE_URL"), std::string::npos) << text;
  }

  // The real programs, on the test database: a dump, and psql reading it.
  auto real = testsupport::ChildProcess::Start(testsupport::BuildPath("bot"),
                                               {"--pg-dump", "--schema-only"},
                                               WithEnv({"DATABASE_URL=" + database_url()}));
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real->Wait(60s), 0) << real->Output();
  EXPECT_NE(real->Output().find("PostgreSQL database dump complete"), std::string::npos)
      << real->Output();
  auto psql = testsupport::ChildProcess::Start(
      testsupport::BuildPath("bot"), {"--psql", "-Atc", "SELECT 'reached ' || current_database()"},
      WithEnv({"DATABASE_URL=" + database_url()}));
  ASSERT_TRUE(psql.has_value());
  EXPECT_EQ(psql->Wait(60s), 0) << psql->Output();
  EXPECT_NE(psql->Output().find("reached "), std::string::npos) << psql->Output();
}

// Nothing is polled before the bot's lock is taken: without its database
// the bot ends at once, and a standby waits, ending at once on SIGTERM.
TEST_F(StartUp, WithTheDatabaseDownNothingIsPolledTheBotEndsAndAStandbyWaits) {
  auto api = emulator::BotApiEmulator::Start({.token = BotHarness::kToken});
  ASSERT_TRUE(api.has_value());
  std::vector<std::string> env = {
      "DATABASE_URL=host=127.0.0.1 port=1 user=nobody connect_timeout=2",
      std::string("TELEGRAM_BOT_API=") + BotHarness::kToken,
      "TELEGRAM_API_URL=" + (*api)->base_url()};
  auto polls = [&] {
    auto calls = (*api)->Calls();
    return std::count_if(calls.begin(), calls.end(),
                         [](const emulator::Call& c) { return c.method == "getUpdates"; });
  };
  auto bot = testsupport::ChildProcess::Start(testsupport::BuildPath("bot"), {}, WithEnv(env));
  ASSERT_TRUE(bot.has_value());
  auto status = bot->Wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_NE(bot->Output().find("couldn't take the bot's lock: failed to connect to the database"),
            std::string::npos)
      << bot->Output();
  EXPECT_EQ(polls(), 0);

  env.push_back("BOT_STANDBY=yes");
  auto standby = testsupport::ChildProcess::Start(testsupport::BuildPath("bot"), {}, WithEnv(env));
  ASSERT_TRUE(standby.has_value());
  ASSERT_TRUE(standby->WaitForOutput("standby: the bot's lock cannot be taken for now", 20s))
      << standby->Output();
  EXPECT_TRUE(standby->Running());
  EXPECT_EQ(polls(), 0);
  ASSERT_TRUE(standby->Signal(SIGTERM));
  status = standby->Wait(5s);
  ASSERT_TRUE(status.has_value()) << "a waiting standby did not end at once";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(bot->Output().find(BotHarness::kToken), std::string::npos);
  EXPECT_EQ(standby->Output().find(BotHarness::kToken), std::string::npos);
}

}  // namespace
