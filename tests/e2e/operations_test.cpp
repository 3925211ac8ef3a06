// What an operator relies on when the bot runs as a service: the log keeps
// no phone number, the request/reply lines can be switched off while every
// other line stays, a malformed setting stops the start with one line and
// status 2, and the schema road creates the tables and can be repeated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/bot_harness.h"
#include "support/process.h"

namespace {

using testsupport::BotHarness;
using testsupport::ChildProcess;
using testsupport::ProcessOptions;
using namespace std::chrono_literals;

constexpr char kOwnPhone[] = "15550001234";
constexpr char kOtherPhone[] = "+44 20 7946 0958";
constexpr char kTypedPhone[] = "8 (912) 345-67-89";
constexpr char kCardPhone[] = "+33 1 09 75 83 51";

using Operations = testsupport::DatabaseTest;

// A contact as Telegram delivers one shared from the phone book, with its card.
nlohmann::json ContactWithCard(const emulator::User& from) {
  return {{"message",
           {{"message_id", 990001},
            {"from", {{"id", from.id}, {"is_bot", false}, {"first_name", from.first_name}}},
            {"chat", {{"id", from.id}, {"type", "private"}, {"first_name", from.first_name}}},
            {"date", 1700000000},
            {"contact",
             {{"phone_number", "33109758351"},
              {"first_name", "Card"},
              {"vcard", std::string("BEGIN:VCARD\nVERSION:3.0\nFN:Card\nTEL;TYPE=CELL:") +
                            kCardPhone + "\nEND:VCARD"}}}}}};
}

TEST_F(Operations, TheLogKeepsNoPhoneNumberAndDropsOnlyTheRequestLinesWhenTheDebugLogIsOff) {
  struct {
    const char* setting;  // BOT_DEBUG_LOG; nullptr: unset
    bool request_lines;
  } cases[] = {{nullptr, false}, {"on", true}, {"off", false}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    BotHarness::Options options;
    options.env = {c.setting ? std::string("BOT_DEBUG_LOG=") + c.setting : "BOT_DEBUG_LOG"};
    auto started = BotHarness::Start(database_url(), options);
    ASSERT_TRUE(started.has_value()) << started.error().text;
    auto& h = **started;
    auto teacher = BotHarness::MakeUser(9'500'000'001);
    ASSERT_TRUE(h.Register(teacher));
    h.api().SendContact(teacher, kOtherPhone, 9'500'000'002, "Colleague");
    h.api().InjectUpdate(ContactWithCard(teacher));
    h.SendText(teacher, kTypedPhone);
    h.Sync();
    // A refused reply is logged whatever the setting says.
    auto newcomer = BotHarness::MakeUser(9'500'000'003);
    h.api().InjectFault("sendMessage", emulator::Fault::ApiError(400, "Bad Request: refused"));
    h.SendText(newcomer, "/start");
    h.Sync();
    EXPECT_EQ(h.StopBot(), 0);

    auto log = h.BotLog();
    EXPECT_EQ(log.find(kOwnPhone), std::string::npos) << log;
    EXPECT_EQ(log.find(kOtherPhone), std::string::npos) << log;
    EXPECT_EQ(log.find("7946"), std::string::npos) << log;
    EXPECT_EQ(log.find("345-67-89"), std::string::npos) << log;
    EXPECT_EQ(log.find("09 75 83"), std::string::npos) << log;
    EXPECT_EQ(log.find("VCARD"), std::string::npos) << log;
    EXPECT_NE(log.find("BOT has started..."), std::string::npos) << log;
    EXPECT_NE(log.find("Bad Request: refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("Endpoint: ") != std::string::npos, c.request_lines) << log;
    EXPECT_EQ(log.find(R"("phone_number":"<phone>")") != std::string::npos, c.request_lines) << log;
    EXPECT_EQ(log.find(R"("vcard":"<vcard>")") != std::string::npos, c.request_lines) << log;
    EXPECT_EQ(log.find(R"("text":"<phone>")") != std::string::npos, c.request_lines) << log;
  }
}

TEST(BotStart, AMalformedSettingOrArgumentGivesOneLineAndStatusTwo) {
  struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string line;
  } cases[] = {
      {"a debug log setting that is neither on nor off",
       {},
       {"BOT_DEBUG_LOG=sometimes"},
       "bot: BOT_DEBUG_LOG must be on or off (also true/false, yes/no, 1/0); got \"sometimes\"\n"},
      {"an unknown argument", {"--apply"}, {}, "bot: unknown argument \"--apply\"; see --help\n"},
      {"the schema road without a database",
       {"--apply-schema"},
       {"DATABASE_URL"},
       "bot: DATABASE_URL is not set\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    // Nothing listens there: the bot must stop before it tries.
    options.env = {"DATABASE_URL=host=127.0.0.1 port=9 connect_timeout=1", "TELEGRAM_BOT_API=1:x",
                   "TELEGRAM_API_URL=http://127.0.0.1:9"};
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    auto bot = ChildProcess::Start(testsupport::BuildPath("bot"), c.args, options);
    ASSERT_TRUE(bot.has_value()) << bot.error().text;
    EXPECT_EQ(bot->Wait(60s), 2);
    EXPECT_EQ(bot->Output(), c.line);
  }
}

TEST_F(Operations, TheSchemaRoadCreatesTheTablesInAnEmptyDatabaseAndCanBeRepeatedKeepingTheRows) {
  auto db = testsupport::TestDatabase::Connect(database_url());
  ASSERT_TRUE(db.has_value()) << db.error().text;
  ASSERT_TRUE((*db)->Query("SET client_min_messages = warning"));
  // A schema of its own stands for the operator's new, empty database.
  ASSERT_TRUE((*db)->Query("DROP SCHEMA IF EXISTS schema_road CASCADE"));
  ASSERT_TRUE((*db)->Query("CREATE SCHEMA schema_road"));
  std::string url = database_url() + " options='-c search_path=schema_road'";
  auto tables = [&] {
    auto rows = (*db)->Query(
        "SELECT string_agg(tablename, ' ' ORDER BY tablename) FROM pg_tables "
        "WHERE schemaname = 'schema_road'");
    return rows && !rows->empty() ? (*rows)[0][0].value_or("") : "<error>";
  };
  ASSERT_EQ(tables(), "");
  std::string created;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ProcessOptions options;
    options.env = {"DATABASE_URL=" + url};
    auto bot = ChildProcess::Start(testsupport::BuildPath("bot"), {"--apply-schema"}, options);
    ASSERT_TRUE(bot.has_value()) << bot.error().text;
    EXPECT_EQ(bot->Wait(60s), 0) << bot->Output();
    EXPECT_NE(bot->Output().find("the schema is applied"), std::string::npos) << bot->Output();
    if (run == 1) {
      created = tables();
      for (const char* table : {"classes", "students", "taken_updates", "templates", "users"}) {
        EXPECT_NE((" " + created + " ").find(std::string(" ") + table + " "), std::string::npos)
            << table << " is missing from: " << created;
      }
      ASSERT_TRUE((*db)->Query("INSERT INTO schema_road.users (user_id) VALUES (42)"));
    } else {
      EXPECT_EQ(tables(), created);
    }
  }
  auto kept = (*db)->Query("SELECT user_id FROM schema_road.users");
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0][0], "42");
  ASSERT_TRUE((*db)->Query("DROP SCHEMA schema_road CASCADE"));
}

}  // namespace
