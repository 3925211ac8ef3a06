/*
 * Checks how the bot's settings are read from environment variables: the defaults, the effect of
 * single variables, the accepted spellings and ranges, and the exact error for a bad value. The
 * settings tests go through Load, which feeds bot::LoadSettings from a map, so the process's real
 * environment plays no part and the tests share no state. The cases are mostly tables run in a
 * loop, with a trace naming the failing entry. A last test checks directly which listen addresses
 * count as loopback.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "bot/metrics_server.h"
#include "bot/settings.h"

namespace {

using std::chrono::seconds;
using Env = std::map<std::string, std::string>;

// Answers each lookup the way getenv does: null for a name not in the map, and the stored text,
// possibly empty, for one that is. Unset and empty can therefore be tested apart. The pointers
// handed out belong to env and last only until this function returns.
common::Result<bot::Settings> Load(Env env) {
  return bot::LoadSettings([&env](const char* name) -> const char* {
    auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  });
}

// The address is the one variable that has to be given. These expected values are also what an
// empty variable falls back to in the next test, so a changed default may need changing in both.
TEST(BotSettings, OnlyTheDatabaseAddressGivenLeavesEveryOtherSettingAtItsDefault) {
  auto settings = Load({{"DATABASE_URL", "host=/run/db dbname=markbot"}});
  ASSERT_TRUE(settings.has_value()) << settings.error().text;
  EXPECT_EQ(settings->database_url, "host=/run/db dbname=markbot");
  EXPECT_EQ(settings->token, "");
  EXPECT_EQ(settings->api_url, "https://api.telegram.org");
  // The default service is reached through a unix socket: the second field is the socket's path,
  // and the URL then only supplies the request's path under a placeholder host.
  EXPECT_EQ(settings->sheet_service,
            (sheet_client::ServiceAddress{"http://localhost/v1/xlsx",
                                          "/run/markbot-sheet-service/sheet.sock"}));
  EXPECT_FALSE(settings->debug_log);
  EXPECT_EQ(settings->poll_timeout, seconds(30));
  EXPECT_EQ(settings->telegram.connect, seconds(10));
  EXPECT_EQ(settings->telegram.stall, seconds(30));
  EXPECT_EQ(settings->telegram.call, seconds(60));
  EXPECT_EQ(settings->telegram.document, seconds(120));
  EXPECT_EQ(settings->telegram.answer, seconds(5));
  EXPECT_EQ(settings->sheet_service_limits.connect, seconds(5));
  EXPECT_EQ(settings->sheet_service_limits.stall, seconds(15));
  EXPECT_EQ(settings->sheet_service_limits.total, seconds(60));
  EXPECT_EQ(settings->database.connect, seconds(10));
  EXPECT_EQ(settings->database.keepalive, seconds(30));
  EXPECT_EQ(settings->database.statement, seconds(30));
  EXPECT_EQ(settings->database.reply, seconds(35));
  EXPECT_EQ(settings->stop_budget, seconds(5));
}

// Each row sets one variable and checks one field. The limits use 7 because it differs from every
// default expected in the test above, so a variable that is ignored or wired to another field
// cannot pass by chance. The head teachers' row mixes separators: " 5000000001, 42 ,42\t7" splits
// at commas, spaces and the tab into four entries, the repeated 42 collapses in the set, and
// 5000000001 needs more than 32 bits. Rows with an empty value expect the default back.
TEST(BotSettings, EveryVariableSetsItsOwnSettingAndAnEmptyOneKeepsTheDefault) {
  struct {
    const char* variable;
    const char* value;
    std::function<bool(const bot::Settings&)> holds;
  } cases[] = {
      {"TELEGRAM_BOT_API", "1:abc", [](auto& s) { return s.token == "1:abc"; }},
      {"TELEGRAM_API_URL", "http://127.0.0.1:1",
       [](auto& s) { return s.api_url == "http://127.0.0.1:1"; }},
      {"SHEET_SERVICE_URL", "http://10.0.0.1/v1/xlsx",
       [](auto& s) {
         // A plain http address is kept as given and leaves the socket path empty.
         return s.sheet_service == sheet_client::ServiceAddress{"http://10.0.0.1/v1/xlsx", ""};
       }},
      {"SHEET_SERVICE_URL", "unix:/run/sheets/s.sock",
       [](auto& s) {
         // After "unix:" comes the socket's path; the URL becomes the same localhost one as in the
         // default.
         return s.sheet_service ==
                sheet_client::ServiceAddress{"http://localhost/v1/xlsx", "/run/sheets/s.sock"};
       }},
      {"TELEGRAM_POLL_TIMEOUT", "7", [](auto& s) { return s.poll_timeout == seconds(7); }},
      {"TELEGRAM_POLL_RETRY", "7", [](auto& s) { return s.poll_pauses.retry == seconds(7); }},
      {"TELEGRAM_CONFLICT_MAX_WAIT", "7",
       [](auto& s) { return s.poll_pauses.conflict_max == seconds(7); }},
      {"BOT_OPEN_REGISTRATION", "yes", [](auto& s) { return s.open_registration; }},
      {"BOT_HEAD_TEACHERS", " 5000000001, 42 ,42\t7",
       [](auto& s) { return s.head_teachers == std::set<std::int64_t>{7, 42, 5000000001}; }},
      {"TELEGRAM_CONNECT_TIMEOUT", "7", [](auto& s) { return s.telegram.connect == seconds(7); }},
      {"TELEGRAM_STALL_TIMEOUT", "7", [](auto& s) { return s.telegram.stall == seconds(7); }},
      {"TELEGRAM_CALL_TIMEOUT", "7", [](auto& s) { return s.telegram.call == seconds(7); }},
      {"TELEGRAM_DOCUMENT_TIMEOUT", "7", [](auto& s) { return s.telegram.document == seconds(7); }},
      {"TELEGRAM_ANSWER_TIMEOUT", "7", [](auto& s) { return s.telegram.answer == seconds(7); }},
      {"SHEET_SERVICE_CONNECT_TIMEOUT", "7",
       [](auto& s) { return s.sheet_service_limits.connect == seconds(7); }},
      {"SHEET_SERVICE_STALL_TIMEOUT", "7",
       [](auto& s) { return s.sheet_service_limits.stall == seconds(7); }},
      {"SHEET_SERVICE_TIMEOUT", "7",
       [](auto& s) { return s.sheet_service_limits.total == seconds(7); }},
      {"DATABASE_CONNECT_TIMEOUT", "7", [](auto& s) { return s.database.connect == seconds(7); }},
      {"DATABASE_KEEPALIVE_TIMEOUT", "7",
       [](auto& s) { return s.database.keepalive == seconds(7); }},
      {"DATABASE_STATEMENT_TIMEOUT", "7",
       [](auto& s) { return s.database.statement == seconds(7); }},
      {"DATABASE_REPLY_TIMEOUT", "7", [](auto& s) { return s.database.reply == seconds(7); }},
      {"BOT_STOP_TIMEOUT", "7", [](auto& s) { return s.stop_budget == seconds(7); }},
      {"BOT_SHEET_WORKERS", "4", [](auto& s) { return s.sheet_workers == 4; }},
      {"BOT_STANDBY", "yes", [](auto& s) { return s.standby; }},
      {"BOT_STANDBY", "", [](auto& s) { return !s.standby; }},
      {"BOT_SHEET_WORKERS", "", [](auto& s) { return s.sheet_workers == 2; }},
      {"BOT_DEFAULT_LANGUAGE", "kk",
       [](auto& s) { return s.default_language == handlers::Language::kKazakh; }},
      {"TELEGRAM_CALL_TIMEOUT", "", [](auto& s) { return s.telegram.call == seconds(60); }},
      {"TELEGRAM_API_URL", "", [](auto& s) { return s.api_url == "https://api.telegram.org"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    // Without a database address loading would fail before the variable under test could be
    // checked, so every row gets one.
    auto settings = Load({{"DATABASE_URL", "dbname=x"}, {c.variable, c.value}});
    ASSERT_TRUE(settings.has_value()) << settings.error().text;
    EXPECT_TRUE(c.holds(*settings));
  }
}

// Letter case is ignored, but the value is otherwise matched whole: the next test refuses " on"
// for its leading blank. An empty value reads as off, the default.
TEST(BotSettings, TheDebugLogSwitchReadsEveryAcceptedSpellingInAnyCase) {
  struct {
    const char* value;
    bool on;
  } cases[] = {
      {"", false},      {"on", true},  {"ON", true},   {"true", true},
      {"Yes", true},    {"1", true},   {"off", false}, {"Off", false},
      {"false", false}, {"no", false}, {"0", false},   {"NO", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto settings = Load({{"DATABASE_URL", "dbname=x"}, {"BOT_DEBUG_LOG", c.value}});
    ASSERT_TRUE(settings.has_value()) << settings.error().text;
    EXPECT_EQ(settings->debug_log, c.on);
  }
}

// The messages are compared whole, so rewording one in the settings code means changing it here.
// Most quote the refused value; the two list variables give the entry's position instead, counted
// from 1. "42, @deputy" fails at entry 2, and "+77012345678 teacher" does too, because a blank
// separates entries just as a comma does.
TEST(BotSettings, AMissingOrMalformedValueIsOneLineNamingTheVariableAndTheValue) {
  struct {
    const char* name;
    Env env;
    std::string error;
  } cases[] = {
      {"no database address", {}, "DATABASE_URL is not set"},
      {"an empty database address", {{"DATABASE_URL", ""}}, "DATABASE_URL is not set"},
      {"a debug switch that is neither",
       {{"BOT_DEBUG_LOG", "maybe"}},
       "BOT_DEBUG_LOG must be on or off (also true/false, yes/no, 1/0); got \"maybe\""},
      {"a language the bot does not speak",
       {{"BOT_DEFAULT_LANGUAGE", "de"}},
       "BOT_DEFAULT_LANGUAGE must be en, ru or kk; got \"de\""},
      {"a language as an app names it",
       {{"BOT_DEFAULT_LANGUAGE", "ru-RU"}},
       "BOT_DEFAULT_LANGUAGE must be en, ru or kk; got \"ru-RU\""},
      {"a debug switch with a blank",
       {{"BOT_DEBUG_LOG", " on"}},
       "BOT_DEBUG_LOG must be on or off (also true/false, yes/no, 1/0); got \" on\""},
      {"zero seconds",
       {{"TELEGRAM_STALL_TIMEOUT", "0"}},
       "TELEGRAM_STALL_TIMEOUT must be a whole number of seconds from 1 to 86400; got \"0\""},
      {"negative seconds",
       {{"DATABASE_REPLY_TIMEOUT", "-3"}},
       "DATABASE_REPLY_TIMEOUT must be a whole number of seconds from 1 to 86400; got \"-3\""},
      {"more than a day",
       {{"SHEET_SERVICE_TIMEOUT", "86401"}},
       "SHEET_SERVICE_TIMEOUT must be a whole number of seconds from 1 to 86400; got \"86401\""},
      {"a socket without its absolute path",
       {{"SHEET_SERVICE_URL", "unix:run/sheet.sock"}},
       "SHEET_SERVICE_URL must be unix: and the absolute path of the sheet service's socket, or "
       "an http:// address; got \"unix:run/sheet.sock\""},
      {"no workers to make the sheets",
       {{"BOT_SHEET_WORKERS", "0"}},
       "BOT_SHEET_WORKERS must be a whole number from 1 to 32; got \"0\""},
      {"a fraction",
       {{"BOT_STOP_TIMEOUT", "1.5"}},
       "BOT_STOP_TIMEOUT must be a whole number of seconds from 1 to 86400; got \"1.5\""},
      {"a unit after the number",
       {{"TELEGRAM_ANSWER_TIMEOUT", "5s"}},
       "TELEGRAM_ANSWER_TIMEOUT must be a whole number of seconds from 1 to 86400; got \"5s\""},
      {"words",
       {{"DATABASE_KEEPALIVE_TIMEOUT", "ten"}},
       "DATABASE_KEEPALIVE_TIMEOUT must be a whole number of seconds from 1 to 86400; got "
       "\"ten\""},
      {"a head teacher's ID that is not a number",
       {{"BOT_HEAD_TEACHERS", "42, @deputy"}},
       "BOT_HEAD_TEACHERS must be Telegram user IDs separated by commas or blanks; entry 2 is "
       "not one"},
      {"a negative head teacher's ID",
       {{"BOT_HEAD_TEACHERS", "-42"}},
       "BOT_HEAD_TEACHERS must be Telegram user IDs separated by commas or blanks; entry 1 is "
       "not one"},
      {"metrics on every address",
       {{"BOT_METRICS_LISTEN", "0.0.0.0:9464"}},
       "BOT_METRICS_LISTEN must be a loopback address and port, such as 127.0.0.1:9464; got "
       "\"0.0.0.0:9464\""},
      {"metrics without a port",
       {{"BOT_METRICS_LISTEN", "127.0.0.1"}},
       "BOT_METRICS_LISTEN must be a loopback address and port, such as 127.0.0.1:9464; got "
       "\"127.0.0.1\""},
      // The numbers are personal data: the error names the entry's position.
      {"an allow-list entry that is no number",
       {{"BOT_ALLOWED_PHONES", "+77012345678 teacher"}},
       "BOT_ALLOWED_PHONES must be phone numbers separated by commas or blanks; entry 2 is not "
       "one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the table's own entry is const here and the address is added below. The
    // case's index is worked out from where c lies in the array, so the loop has to bind c by
    // reference, and a new case about the database address belongs among the first two.
    Env env = c.env;
    // Every case but the first two gives a good database address.
    if (&c - cases >= 2) env.emplace("DATABASE_URL", "dbname=x");
    auto settings = Load(env);
    // Stops the test here when loading succeeds, since there is then no error to read below.
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error().kind, common::ErrorKind::kInvalid);
    EXPECT_EQ(settings.error().text, c.error);
  }
}

// Both ends of the range are accepted; the test above refuses their neighbours 0 and 86401. A
// leading plus is allowed, and std::stoll reads "+5" as 5 as well, so the expected value comes
// from the same text.
TEST(BotSettings, TheLimitsReadFromOneSecondToADay) {
  for (const char* value : {"1", "+5", "86400"}) {
    SCOPED_TRACE(value);
    auto settings = Load({{"DATABASE_URL", "dbname=x"}, {"TELEGRAM_CALL_TIMEOUT", value}});
    ASSERT_TRUE(settings.has_value()) << settings.error().text;
    EXPECT_EQ(settings->telegram.call, seconds(std::stoll(value)));
  }
}

}  // namespace

TEST(MetricsAddress, EveryAddressItResolvesToMustBeThisMachines) {
  struct {
    const char* listen;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:9464", true},
      {"127.8.9.10:9464", true},
      {"[::1]:9464", true},
      {"localhost:9464", true},
      {"localhost:0", true},
      {"127.example.org:9464", false},  // a name that only begins like an address
      {"0.0.0.0:9464", false},
      {"[::]:9464", false},
      {"10.0.0.1:9464", false},
      {"[::ffff:127.0.0.1]:9464", false},
      {"127.0.0.1", false},
      {"127.0.0.1:65536", false},
      {":9464", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listen);
    EXPECT_EQ(bot::IsLoopbackListen(c.listen), c.loopback);
  }
}
