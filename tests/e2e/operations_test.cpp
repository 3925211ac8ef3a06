// What an operator relies on when the bot runs as a service: the log keeps
// no phone number, the request/reply lines can be switched off while every
// other line stays, a malformed setting stops the start with one line and
// status 2, and the schema road creates the tables and can be repeated.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/schema.h"
#include "support/bot_harness.h"
#include "support/process.h"
#include "support/sheet_service.h"
#include "support/texts.h"

namespace {

using handlers::Text;
using testsupport::BotHarness;
using testsupport::ChildProcess;
using testsupport::InEnglish;
using testsupport::ProcessOptions;
using namespace std::chrono_literals;

// The three numbers sent by the test differ in punctuation: groups after a plus, brackets with
// hyphens, and spaced pairs inside a card. Masking that knew only one spelling would leave a
// fragment that one of the searches below finds.
constexpr char kOwnPhone[] = "15550001234";
constexpr char kOtherPhone[] = "+44 20 7946 0958";
constexpr char kTypedPhone[] = "8 (912) 345-67-89";
constexpr char kCardPhone[] = "+33 1 09 75 83 51";

using Operations = testsupport::DatabaseTest;

// A contact as Telegram delivers one shared from the phone book, with its card.
nlohmann::json ContactWithCard(const emulator::User& from) {
  // The same number stands here twice, as bare digits in phone_number and with spaces in the
  // card's TEL line, so masking the field alone would still let the card give it away. The contact
  // has no user_id, so it does not pass for the sender's own.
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

// The four cases replay one conversation against a freshly started bot. The phone checks are the
// same in all of them, while the request lines are expected only for "on".
TEST_F(Operations, TheLogKeepsNoPhoneNumberAndDropsOnlyTheRequestLinesWhenTheDebugLogIsOff) {
  struct {
    const char* setting;  // BOT_DEBUG_LOG; nullptr: unset
    bool request_lines;
  } cases[] = {{nullptr, false}, {"on", true}, {"off", false}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    BotHarness::Options options;
    // A name without an equals sign removes the variable. Without it, a BOT_DEBUG_LOG set in the
    // shell that runs the tests could reach the bot and spoil the unset case.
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
    // The fault goes in after the earlier messages are synced and before /start is sent, so that
    // the reply to the newcomer is the one refused.
    h.api().InjectFault("sendMessage", emulator::Fault::ApiError(400, "Bad Request: refused"));
    h.SendText(newcomer, "/start");
    h.Sync();
    // The log is read once the process has ended, so no line can still be on its way when the
    // searches for absent text run.
    EXPECT_EQ(h.StopBot(), 0);

    auto log = h.BotLog();
    EXPECT_EQ(log.find(kOwnPhone), std::string::npos) << log;
    EXPECT_EQ(log.find(kOtherPhone), std::string::npos) << log;
    // Fragments catch a number that was only partly masked. A log line with "20 7946 0958" lacks
    // the leading +44, so it would pass the search for the whole number above but fails here.
    EXPECT_EQ(log.find("7946"), std::string::npos) << log;
    EXPECT_EQ(log.find("345-67-89"), std::string::npos) << log;
    EXPECT_EQ(log.find("09 75 83"), std::string::npos) << log;
    EXPECT_EQ(log.find("VCARD"), std::string::npos) << log;
    // These two lines must be there in all four cases. They keep an empty log from passing the
    // searches for absent text, and show that switching off the request lines leaves start and
    // error lines alone.
    EXPECT_NE(log.find("BOT has started..."), std::string::npos) << log;
    EXPECT_NE(log.find("Bad Request: refused"), std::string::npos) << log;
    // Comparing "was it found" with the expected flag checks both directions: a missing request
    // line fails the "on" case, and a stray one fails the other three. The placeholders searched
    // for next show that a phone or a card is replaced inside its line, with the line itself kept.
    EXPECT_EQ(log.find("Endpoint: ") != std::string::npos, c.request_lines) << log;
    EXPECT_EQ(log.find(R"("phone_number":"<phone>")") != std::string::npos, c.request_lines) << log;
    EXPECT_EQ(log.find(R"("vcard":"<vcard>")") != std::string::npos, c.request_lines) << log;
    EXPECT_EQ(log.find(R"("text":"<phone>")") != std::string::npos, c.request_lines) << log;
  }
}

// The whole output is compared with the expected line, so a second line, such as a failed
// connection, fails the case as surely as a wrong message does.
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
    // The case's entries come after the common ones so that they win. The last case depends on
    // this: its bare DATABASE_URL has to take away the value set just above.
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    auto bot = ChildProcess::Start(testsupport::BuildPath("bot"), c.args, options);
    ASSERT_TRUE(bot.has_value()) << bot.error().text;
    EXPECT_EQ(bot->Wait(60s), 2);
    EXPECT_EQ(bot->Output(), c.line);
  }
}

// The first run has to create the tables in an empty schema. A row is then added by hand, and the
// second run must leave both the table list and that row as they were.
TEST_F(Operations, TheSchemaRoadCreatesTheTablesInAnEmptyDatabaseAndCanBeRepeatedKeepingTheRows) {
  auto db = testsupport::TestDatabase::Connect(database_url());
  ASSERT_TRUE(db.has_value()) << db.error().text;
  // DROP ... IF EXISTS raises a notice when there is nothing to drop; at this level the server
  // does not send it.
  ASSERT_TRUE((*db)->Query("SET client_min_messages = warning"));
  // A schema of its own stands for the operator's new, empty database.
  ASSERT_TRUE((*db)->Query("DROP SCHEMA IF EXISTS schema_road CASCADE"));
  ASSERT_TRUE((*db)->Query("CREATE SCHEMA schema_road"));
  std::string url = database_url() + " options='-c search_path=schema_road'";
  // string_agg over no rows gives NULL, which becomes the empty string, so an empty schema reads
  // as "" and a failed query as "<error>". The ORDER BY makes the lists of two runs comparable as
  // plain text.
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
      // Both the list and the name are padded with spaces so that only a whole name matches.
      // Without the padding, "users" would also be found inside a longer name such as "old_users".
      for (const char* table : {"classes", "students", "taken_updates", "templates", "users"}) {
        EXPECT_NE((" " + created + " ").find(std::string(" ") + table + " "), std::string::npos)
            << table << " is missing from: " << created;
      }
      // The table is named with its schema because this connection, unlike the bot's, does not
      // have schema_road on its search path. The row goes in between the runs so that a second run
      // which recreated the tables would lose it.
      ASSERT_TRUE((*db)->Query("INSERT INTO schema_road.users (user_id) VALUES (42)"));
    } else {
      EXPECT_EQ(tables(), created);
    }
  }
  auto kept = (*db)->Query("SELECT user_id FROM schema_road.users");
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0][0], "42");
  // A run that fails earlier never gets here and leaves the schema behind; the DROP SCHEMA IF
  // EXISTS at the start of the test then clears it.
  ASSERT_TRUE((*db)->Query("DROP SCHEMA schema_road CASCADE"));
}

// A role that may log in but has no rights on the bot's tables (they belong
// to the role that applied the schema): what an operator gets by pointing
// DATABASE_URL at the wrong role. Made and dropped by the test.
class RoleWithoutRights {
 public:
  static constexpr char kName[] = "markbot_without_rights";
  // Roles belong to the whole PostgreSQL cluster and not to one database, so one left by an
  // interrupted run would still be there and make CREATE ROLE fail. Hence the drop first. EXPECT
  // is used because ASSERT returns from the function, which a constructor does not allow.
  explicit RoleWithoutRights(testsupport::TestDatabase& db) : db_(db) {
    Drop();
    EXPECT_TRUE(db_.Execute(std::string("CREATE ROLE ") + kName + " LOGIN"));
  }
  ~RoleWithoutRights() { Drop(); }
  RoleWithoutRights(const RoleWithoutRights&) = delete;
  RoleWithoutRights& operator=(const RoleWithoutRights&) = delete;

 private:
  // PostgreSQL refuses to drop a role that still owns objects or holds privileges, so those go
  // first. DROP OWNED has no IF EXISTS form and fails when the role is missing, which is normal
  // before the first creation; that is why the results are ignored.
  void Drop() {
    (void)db_.Execute(std::string("DROP OWNED BY ") + kName);
    (void)db_.Execute(std::string("DROP ROLE IF EXISTS ") + kName);
  }
  // The connection must outlive this object, since the destructor still runs statements on it. The
  // tests declare the connection first, so it is destroyed last.
  testsupport::TestDatabase& db_;
};

// The two statuses tell apart what a restart may cure from what it cannot: 1 for a database that
// does not answer, 2 for a role that is refused.
TEST_F(Operations, TheSchemaRoadEndsWithStatusTwoForARoleWithoutRightsAndOneForAnOutage) {
  auto db = testsupport::TestDatabase::Connect(database_url());
  ASSERT_TRUE(db.has_value()) << db.error().text;
  ASSERT_TRUE((*db)->Reset());
  RoleWithoutRights role(**db);
  struct {
    const char* name;
    std::string url;
    int status;
    const char* line;
  } cases[] = {
      {"a role without rights on the tables", database_url() + " user=" + RoleWithoutRights::kName,
       2, "permission denied"},
      {"a database out of reach", "host=127.0.0.1 port=9 connect_timeout=1", 1, "cannot connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first element spells out its type because the loop takes the list's element type from
    // it. The second list adds --run, and the expected status and message stay the same: a failed
    // schema step has to end the process with its own status and not go on to run the bot.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--apply-schema"}, {"--apply-schema", "--run"}}) {
      SCOPED_TRACE(args.back());
      ProcessOptions options;
      // The bot must end before it asks Telegram anything.
      options.env = {"DATABASE_URL=" + c.url, "TELEGRAM_BOT_API=1:x",
                     "TELEGRAM_API_URL=http://127.0.0.1:9"};
      auto bot = ChildProcess::Start(testsupport::BuildPath("bot"), args, options);
      ASSERT_TRUE(bot.has_value()) << bot.error().text;
      EXPECT_EQ(bot->Wait(60s), c.status) << bot->Output();
      EXPECT_NE(bot->Output().find(c.line), std::string::npos) << bot->Output();
    }
  }
}

// The role cannot write the bot's generation, which the bot raises as it
// takes its lock: it ends with status 2 before it polls.
TEST_F(Operations, ABotWhoseRoleHasNoRightsOnTheTablesEndsWithStatusTwoAtStart) {
  auto db = testsupport::TestDatabase::Connect(database_url());
  ASSERT_TRUE(db.has_value()) << db.error().text;
  RoleWithoutRights role(**db);
  // A working emulator stands behind the bot here, so a bot that went on despite the refusal would
  // really poll, and the call would show in the list checked at the end.
  auto api = emulator::BotApiEmulator::Start({.token = BotHarness::kToken});
  ASSERT_TRUE(api.has_value());
  ProcessOptions options;
  // In a libpq connection string a later keyword replaces an earlier one, so the appended user=
  // takes effect even if database_url() already names a user.
  options.env = {"DATABASE_URL=" + database_url() + " user=" + RoleWithoutRights::kName,
                 std::string("TELEGRAM_BOT_API=") + BotHarness::kToken,
                 "TELEGRAM_API_URL=" + (*api)->base_url()};
  auto bot = ChildProcess::Start(testsupport::BuildPath("bot"), {}, options);
  ASSERT_TRUE(bot.has_value()) << bot.error().text;
  EXPECT_EQ(bot->Wait(30s), 2) << bot->Output();
  EXPECT_NE(bot->Output().find("permission denied"), std::string::npos) << bot->Output();
  // Other Bot API calls are allowed before the end; only getUpdates is ruled out, because polling
  // would mean taking users' messages.
  for (const auto& call : (*api)->Calls()) EXPECT_NE(call.method, "getUpdates");
}

// The cases share one database, one emulator and one sheet service, and each failing case spoils a
// single setting. Most of them also expect the lines of the healthy parts, which shows that one
// failure does not end the check early.
TEST_F(Operations, TheCheckNamesEachFailingPartWithOneLineAndChangesNothing) {
  auto db = testsupport::TestDatabase::Connect(database_url());
  ASSERT_TRUE(db.has_value()) << db.error().text;
  ASSERT_TRUE((*db)->Reset());
  // A schema of its own stands for a database the schema road never reached.
  ASSERT_TRUE(
      (*db)->Execute("SET client_min_messages = warning; "
                     "DROP SCHEMA IF EXISTS check_empty CASCADE; CREATE SCHEMA check_empty"));
  auto api = emulator::BotApiEmulator::Start({.token = BotHarness::kToken});
  ASSERT_TRUE(api.has_value());
  auto sheet = testsupport::StartSheetService({});
  ASSERT_TRUE(sheet.has_value()) << sheet.error().text;
  std::string sheet_url = sheet->address;
  // The version comes from the bot's own code, so adding a schema step needs no edit here. With a
  // latest version of 7 the expected line would read "schema 7 of 7".
  std::string latest = std::to_string(db::LatestSchemaVersion());
  std::string database = "database: ok (schema " + latest + " of " + latest + ")\n";
  std::string token = "token: ok (@mark_sheets_bot)\n";
  struct {
    const char* name;
    std::vector<std::string> env;
    int status;
    // How a case splits its text matters. Two entries allow other output between them, while one
    // joined entry, such as "settings: ok" with the database line right behind it, also proves
    // that no warning was printed in between.
    std::vector<std::string> lines;  // each found in the output, in this order
  } cases[] = {
      {"all is well", {}, 0, {"settings: ok\n", database, token, "sheet service: ok\n"}},
      {"registration open without a choice: a warning, and still well",
       {},
       0,
       {"settings: ok\nwarning: anyone who finds the bot may register: set BOT_ALLOWED_PHONES",
        database}},
      {"registration open by choice: no warning",
       {"BOT_OPEN_REGISTRATION=yes"},
       0,
       {"settings: ok\n" + database}},
      {"registration limited to a list: no warning",
       {"BOT_ALLOWED_PHONES=+77012345678"},
       0,
       {"settings: ok\n" + database}},
      {"a malformed setting", {"BOT_DEBUG_LOG=sometimes"}, 1, {"settings: BOT_DEBUG_LOG must be"}},
      {"the database out of reach",
       {"DATABASE_URL=host=127.0.0.1 port=9 connect_timeout=1"},
       1,
       {"settings: ok\n", "database: cannot connect", token, "sheet service: ok\n"}},
      {"a schema behind the bot's",
       {"DATABASE_URL=" + database_url() + " options='-c search_path=check_empty'"},
       1,
       {"database: schema 0 of " + latest + "; markbot --apply-schema", token}},
      {"a token Telegram refuses",
       {"TELEGRAM_BOT_API=999:WRONG-sentinel-token"},
       1,
       {database, "token: Unauthorized (Telegram refuses this token)\n", "sheet service: ok\n"}},
      {"the sheet service down, at a network address it should not have",
       {"SHEET_SERVICE_URL=http://127.0.0.1:9/v1/xlsx"},
       1,
       {"warning: SHEET_SERVICE_URL names a network address: any program on this server that "
        "takes its port",
        database, token, "sheet service: Get \"http://127.0.0.1:9/healthz\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.env = {"DATABASE_URL=" + database_url(),
                   std::string("TELEGRAM_BOT_API=") + BotHarness::kToken,
                   "TELEGRAM_API_URL=" + (*api)->base_url(), "SHEET_SERVICE_URL=" + sheet_url};
    // Later entries override the healthy defaults above, so a case needs to name only the setting
    // it changes.
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    auto bot = ChildProcess::Start(testsupport::BuildPath("bot"), {"--check"}, options);
    ASSERT_TRUE(bot.has_value()) << bot.error().text;
    EXPECT_EQ(bot->Wait(60s), c.status) << bot->Output();
    std::string output = bot->Output();
    // The search for each line starts behind the previous match, which enforces the order. When a
    // line is missing the position stays where it was, so the remaining lines are still looked for
    // and one run reports all the gaps.
    std::size_t from = 0;
    for (const auto& line : c.lines) {
      auto at = output.find(line, from);
      EXPECT_NE(at, std::string::npos) << line << " is missing in:\n" << output;
      if (at != std::string::npos) from = at + line.size();
    }
    // Neither the refused token nor the working one may appear in what the check prints, whichever
    // part fails, since operators tend to paste such output elsewhere.
    EXPECT_EQ(output.find("WRONG-sentinel"), std::string::npos) << output;
    EXPECT_EQ(output.find(BotHarness::kToken), std::string::npos) << output;
  }
  // Nothing was polled, nothing applied.
  for (const auto& call : (*api)->Calls()) EXPECT_EQ(call.method, "getMe");
  // The case with the outdated schema pointed the bot at check_empty. A count of zero shows that
  // --check reported version 0 without creating a table.
  auto tables = (*db)->Query("SELECT count(*) FROM pg_tables WHERE schemaname = 'check_empty'");
  ASSERT_TRUE(tables.has_value());
  EXPECT_EQ((*tables)[0][0], "0");
  ASSERT_TRUE((*db)->Execute("DROP SCHEMA check_empty CASCADE"));
}

// The service manager's end of systemd's notify protocol (NOTIFY_SOCKET), as
// the test serves it: the machines that run the tests have no systemd.
class NotifySocket {
 public:
  // The socket is bound as soon as the object exists, so the object has to be made before the bot
  // starts; otherwise the first message would have no receiver.
  NotifySocket() : path_(testsupport::MakeTempDir("markbot-notify") + "/notify") {
    // A datagram socket keeps message borders, so one recv gives exactly one message. SOCK_CLOEXEC
    // keeps the descriptor out of the bot process that the test starts later.
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is left out of the copy, so sun_path stays terminated.
    // The field is short, about a hundred bytes, and the temporary path has to fit in it.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
  }
  ~NotifySocket() {
    // Closing a Unix socket leaves its name in the file system, so the file is removed separately.
    close(fd_);
    unlink(path_.c_str());
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::string& path() const { return path_; }

  // The next message, or nothing when none came in time.
  std::optional<std::string> Receive(std::chrono::milliseconds timeout) {
    pollfd ready{fd_, POLLIN, 0};
    // poll returns 0 when the time runs out and -1 on an error; both count as no message. A
    // timeout of zero only looks at what is already queued.
    if (poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    char buffer[4096];
    auto size = recv(fd_, buffer, sizeof buffer, 0);
    if (size < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(size));
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The feeding has to come from the loop that does the work. A separate timer thread would also
// pass the idle part, but it would go on feeding while a reply hangs and so fail the second part.
TEST_F(Operations, TheBotSaysItIsReadyAndFeedsTheWatchdogWhileIdleButNotWhileItsLoopIsStuck) {
  NotifySocket notify;
  BotHarness::Options options;
  // A watchdog of 1 s; a reply that hangs holds the loop for 4 s.
  options.env = {"NOTIFY_SOCKET=" + notify.path(), "WATCHDOG_USEC=1000000",
                 "TELEGRAM_CALL_TIMEOUT=4", "TELEGRAM_STALL_TIMEOUT=30"};
  auto started = BotHarness::Start(database_url(), options);
  ASSERT_TRUE(started.has_value()) << started.error().text;
  auto& h = **started;
  EXPECT_EQ(notify.Receive(10s), "READY=1");
  int fed = 0;
  // The loop runs for about two seconds and requires each message to come within 1 s of the one
  // before, the limit given in WATCHDOG_USEC. A single longer gap fails at once.
  for (auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
    auto message = notify.Receive(1s);
    ASSERT_TRUE(message.has_value()) << "the idle bot did not feed the watchdog within 1 s";
    EXPECT_EQ(*message, "WATCHDOG=1");
    ++fed;
  }
  // Three messages in about two seconds ask for some margin; feeding once a second would barely
  // reach that number.
  EXPECT_GE(fed, 3);

  // The hang of 20 s is much longer than the bot's call timeout of 4 s, so it is the bot's own
  // deadline that ends the wait and not the emulator.
  h.api().InjectFault("sendMessage", emulator::Fault::Hang(20s));
  h.SendText(BotHarness::MakeUser(9'500'000'020), "/start");
  // The silence may be measured only once the call has reached the emulator; before that the loop
  // is still free and feeds rightly.
  auto hung = h.api().WaitForCall(
      [](const emulator::Call& call) { return call.method == "sendMessage"; }, 0, 20s);
  ASSERT_TRUE(hung.has_value());
  // Messages sent before the hang may still be queued. They are read off without waiting, or the
  // next Receive would take an old one for a feed from the stuck loop.
  while (notify.Receive(0ms)) {
  }
  // The window has to be longer than the 1 s watchdog to mean anything and shorter than the 4 s
  // call timeout, after which feeding starts again. 2.5 s leaves room on both sides.
  EXPECT_EQ(notify.Receive(2500ms), std::nullopt) << "the watchdog was fed by a stuck loop";
  // The call's deadline ends the wait, and the loop is fed again.
  EXPECT_EQ(notify.Receive(5s), "WATCHDOG=1");
  h.api().ClearFaults();
  EXPECT_EQ(h.StopBot(), 0);
  // Watchdog messages may still come before or after the stop notice, so everything is read until
  // half a second passes in silence, and one STOPPING=1 among them is enough.
  bool stopping = false;
  while (auto message = notify.Receive(500ms)) stopping = stopping || *message == "STOPPING=1";
  EXPECT_TRUE(stopping);
}

TEST_F(Operations, TheAllowListRegistersTheTeachersOnItAndRefusesOthersStoringNothing) {
  const std::string kRefusal = InEnglish(Text::kNotAllowed);
  struct {
    const char* name;
    const char* setting;  // BOT_ALLOWED_PHONES; nullptr: unset
    const char* phone;    // the number of the contact the newcomer shares
    bool registered;
  } cases[] = {
      {"no list: anyone", nullptr, "+44 20 7946 0958", true},
      {"on the list in the national form", "87012345678,+442079460958", "+7 701 234 56 78", true},
      {"on the list in the international form", "+7(701)2345678 442079460958", "77012345678", true},
      {"not on the list", "87012345678", "+44 20 7946 0958", false},
      // Telegram sends international numbers: one that begins with 8 is
      // another country's, never the list's national 8.
      {"a number from Telegram that begins with 8", "77012345678", "87012345678", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BotHarness::Options options;
    // The debug log is on so that the request lines, where a shared number would show, are written
    // and the digit searches at the end have something to search.
    options.env = {
        c.setting ? std::string("BOT_ALLOWED_PHONES=") + c.setting : "BOT_ALLOWED_PHONES",
        "BOT_DEBUG_LOG=on"};
    auto started = BotHarness::Start(database_url(), options);
    ASSERT_TRUE(started.has_value()) << started.error().text;
    auto& h = **started;
    auto newcomer = BotHarness::MakeUser(9'500'000'030);
    h.SendText(newcomer, "/start");
    // This takes the reply to /start out of the way, so the calls returned by the next Sync belong
    // to the shared contact alone and exactly one text is expected.
    h.Sync();
    h.api().SendOwnContact(newcomer, c.phone);
    auto texts = BotHarness::SentTexts(h.Sync());
    ASSERT_EQ(texts.size(), 1u);
    if (c.registered) {
      EXPECT_TRUE(texts[0].starts_with("*Main Menu")) << texts[0];
    } else {
      EXPECT_EQ(texts[0], kRefusal);
    }
    // The reply alone would not show whether a refused teacher was stored. All cases use the same
    // user ID, so the zero expected after registered cases also depends on each start finding no
    // row from the case before.
    auto users =
        h.Query("SELECT count(*) FROM users WHERE user_id = $1", {std::to_string(newcomer.id)});
    ASSERT_TRUE(users.has_value());
    EXPECT_EQ((*users)[0][0], c.registered ? "1" : "0");
    EXPECT_EQ(h.StopBot(), 0);
    // Fragments cover the spellings of the list and of the contacts. "7012345678" is found in both
    // 87012345678 and 77012345678, "2345678" in the form with brackets, "701 234" in the spaced
    // one, and "7946" in both forms of the other number.
    for (const char* digits : {"7012345678", "701 234", "7946", "2345678"}) {
      EXPECT_EQ(h.BotLog().find(digits), std::string::npos) << digits << " in:\n" << h.BotLog();
    }
  }
}

// The samples of a Prometheus text exposition by "name{labels}", each line
// checked against the format: a family's # TYPE comes before its samples, a
// counter's name ends in _total, a histogram's buckets rise to its +Inf
// bucket, which is its _count, and no label names a chat or a user. A line
// that breaks a rule is a test failure.
std::map<std::string, double> ParseMetrics(const std::string& text) {
  static const std::regex kType(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram))");
  // A sample is a name, optional labels in braces, one space and a value. The value takes the rest
  // of the line without spaces, so a sample with a trailing timestamp does not match and is
  // reported.
  static const std::regex kSample(
      R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\]|\\.)*",?)*\})? (\S+))");
  static const std::regex kLabelName(R"(([a-zA-Z_][a-zA-Z0-9_]*)=)");
  std::map<std::string, std::string> types;
  std::map<std::string, double> samples;
  std::istringstream lines(text);
  std::string line;
  // Holds the latest bucket of the current family. Buckets of 1, 3, 3 with a count of 3 pass; 1,
  // 3, 2 fails at the 2. It goes back to zero only at a # TYPE line, so the check suits a
  // histogram with a single set of labels.
  double last_bucket = 0;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    std::smatch match;
    if (line.starts_with("# HELP ")) continue;
    if (std::regex_match(line, match, kType)) {
      EXPECT_FALSE(types.contains(match[1])) << "a second # TYPE";
      types[match[1]] = match[2];
      if (match[2] == "counter") {
        EXPECT_TRUE(match[1].str().ends_with("_total"));
      }
      last_bucket = 0;
      continue;
    }
    if (!std::regex_match(line, match, kSample)) {
      ADD_FAILURE() << "not a sample line";
      continue;
    }
    std::string name = match[1];
    std::string family = name;
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      // Histogram samples carry a suffix that their # TYPE line lacks:
      // markbot_update_duration_seconds_count belongs to markbot_update_duration_seconds. A name
      // that was declared as it stands keeps its ending, so a plain metric ending in _count is not
      // cut.
      if (family.ends_with(suffix) && !types.contains(family)) {
        family.resize(family.size() - std::strlen(suffix));
      }
    }
    EXPECT_TRUE(types.contains(family)) << "a sample before its # TYPE";
    std::string labels = match[2];
    for (std::sregex_iterator label(labels.begin(), labels.end(), kLabelName), end; label != end;
         ++label) {
      EXPECT_EQ(std::set<std::string>({"chat", "chat_id", "user", "user_id"}).count((*label)[1]),
                0u);
    }
    // std::stod also reads the Inf and NaN spellings of the format. It throws on text that is no
    // number, which gtest reports as a failure of the test.
    double value = std::stod(match[3]);
    if (name.ends_with("_bucket")) {
      EXPECT_GE(value, last_bucket) << "a bucket below the one before";
      last_bucket = value;
    }
    if (name.ends_with("_count") && types[family] == "histogram") {
      EXPECT_EQ(value, last_bucket) << "the +Inf bucket is not the count";
    }
    // The labels stay in the key exactly as printed, so a lookup has to repeat their order and
    // quotes, as in markbot_sheets_total{result="made"}.
    samples[name + labels] = value;
  }
  return samples;
}

TEST_F(Operations, TheMetricsFollowPrometheusFormatAndMoveAsATeacherUsesTheBot) {
  int port = testsupport::FreePort();
  BotHarness::Options options;
  options.env = {"BOT_METRICS_LISTEN=127.0.0.1:" + std::to_string(port)};
  auto started = BotHarness::Start(database_url(), options);
  ASSERT_TRUE(started.has_value()) << started.error().text;
  auto& h = **started;
  // A failed request is recorded as a test failure and gives an empty map, so the comparisons that
  // follow can still run.
  auto scrape = [&] {
    httplib::Client client("127.0.0.1", port);
    auto reply = client.Get("/metrics");
    EXPECT_TRUE(reply && reply->status == 200);
    if (reply) {
      EXPECT_TRUE(reply->get_header_value("Content-Type").starts_with("text/plain"));
    }
    return reply ? ParseMetrics(reply->body) : std::map<std::string, double>{};
  };
  auto before = scrape();
  // These samples have to be present before anything has happened, so that a monitoring system
  // sees the first failure as a rise from a known value and not as a series that appears out of
  // nowhere.
  for (const char* declared :
       {"markbot_bot_api_retries_total", "markbot_database_errors_total",
        R"(markbot_sheets_total{result="made"})", R"(markbot_sheets_total{result="failed"})",
        "markbot_update_duration_seconds_count", "markbot_sheet_job_age_seconds_count"}) {
    EXPECT_TRUE(before.contains(declared)) << declared;
  }
  auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
  // The two bounds also check the unit: a start time given in milliseconds would lie far above the
  // present second.
  EXPECT_LE(before["process_start_time_seconds"], now.count());
  EXPECT_GT(before["process_start_time_seconds"], now.count() - 600);

  auto teacher = BotHarness::MakeUser(9'500'000'040);
  ASSERT_TRUE(h.Register(teacher));  // two messages
  h.api().InjectFault("sendMessage", emulator::Fault::BadGateway());
  h.SendText(teacher, "📚 Classes");  // answered at the second try
  h.Sync();
  h.api().InjectFault("sendMessage", emulator::Fault::ApiError(400, "Bad Request: refused"));
  h.SendText(teacher, "📐 Templates");  // refused
  h.Sync();
  auto after = scrape();
  // A sample missing from a map is read as 0. The one for status 400 may appear only after the
  // first refusal, and then moves from 0 to 1.
  auto moved = [&](const std::string& sample) { return after[sample] - before[sample]; };
  // Four messages: two for the registration, then Classes and Templates.
  EXPECT_EQ(moved(R"(markbot_updates_total{kind="message"})"), 4);
  double presses = moved(R"(markbot_updates_total{kind="callback_query"})");
  EXPECT_GE(presses, 1);  // the harness's own, to know the bot is done
  EXPECT_EQ(moved("markbot_update_duration_seconds_count"), 4 + presses);
  EXPECT_GE(moved(R"(markbot_bot_api_calls_total{method="sendMessage"})"), 4);
  EXPECT_EQ(moved(R"(markbot_bot_api_errors_total{method="sendMessage",status="400"})"), 1);
  // The bad gateway is tried again and the 400 is not, so the two faults add one retry in total.
  EXPECT_EQ(moved("markbot_bot_api_retries_total"), 1);
  EXPECT_GE(moved(R"(markbot_bot_api_calls_total{method="getUpdates"})"), 1);
  for (const auto& [sample, value] : after) {
    EXPECT_EQ(sample.find(std::to_string(teacher.id)), std::string::npos) << sample;
  }

  // A mark sheet asked for waits as a job and is timed once done (here it
  // fails: no sheet service listens).
  h.api().ClearFaults();
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, {"Ann"});
  std::int64_t template_id =
      h.InsertTemplate(teacher.id, "Quiz", "{7,2,CHSB}", R"(["Writing 10"])");
  // The press chooses the template and the next text the class. With one student and one
  // criterion, the single answer "5" completes the entry and starts the job.
  ASSERT_TRUE(h.PressData(teacher, "Use template " + std::to_string(template_id)));
  h.SendText(teacher, std::to_string(class_id));
  h.SendText(teacher, "5");
  h.Sync();
  auto done = scrape();
  // The job runs apart from the replies, so Sync does not guarantee that it has ended. The loop
  // scrapes up to 100 times with 50 ms between, about 5 s, and stops as soon as no job waits.
  for (int i = 0; i < 100 && done["markbot_sheet_jobs_waiting"] != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = scrape();
  }
  EXPECT_EQ(done["markbot_sheet_jobs_waiting"], 0);
  EXPECT_EQ(
      done["markbot_sheet_job_age_seconds_count"] - after["markbot_sheet_job_age_seconds_count"],
      1);
  EXPECT_EQ(done[R"(markbot_sheets_total{result="failed"})"] -
                after[R"(markbot_sheets_total{result="failed"})"],
            1);
}

}  // namespace
