#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "emulator/bot_api.h"
#include "support/process.h"
#include "support/test_database.h"

namespace testsupport {

// The real bot against the Bot API emulator and a real PostgreSQL, for
// end-to-end tests. Start() applies the bot's built-in schema steps by the
// bot's own road (db::ApplySchema), empties every table of the current
// schema but the record of the schema's version (identities restarted),
// starts the emulator on a free loopback port and then build/bot pointed at
// it, and waits for its start.
// The destructor stops the bot (SIGTERM, then SIGKILL) before the emulator.
class BotHarness {
  class Key {
    friend class BotHarness;
    Key() = default;
  };

 public:
  // A token that must never show in the bot's log.
  static constexpr char kToken[] = "123456:TEST-SENTINEL-token";

  struct Options {
    // SHEET_SERVICE_URL for the bot; empty: a closed loopback port, unless
    // start_sheet_service is set.
    std::string sheet_service_url;
    // Starts build/sheet-service on a free port and points the bot at it.
    bool start_sheet_service = false;
    std::vector<std::string> env;  // more "K=V" entries for the bot
    // The bot's DATABASE_URL when it reaches the database another way than
    // the harness (through a relay); empty: the harness's own.
    std::string bot_database_url;
    std::chrono::milliseconds start_timeout{30000};

    // The real sheet-service on a free port, and more "K=V" entries for the bot.
    static Options WithSheetService(std::vector<std::string> env = {}) {
      Options options;
      options.start_sheet_service = true;
      options.env = std::move(env);
      return options;
    }
    // The bot sends its mark sheets to url, where the test serves them.
    static Options WithSheetServiceAt(std::string url) {
      Options options;
      options.sheet_service_url = std::move(url);
      return options;
    }
  };

  static common::Result<std::unique_ptr<BotHarness>> Start(const std::string& database_url,
                                                           const Options& options);
  static common::Result<std::unique_ptr<BotHarness>> Start(const std::string& database_url) {
    return Start(database_url, Options{});
  }
  explicit BotHarness(Key);
  ~BotHarness();
  BotHarness(const BotHarness&) = delete;
  BotHarness& operator=(const BotHarness&) = delete;

  emulator::BotApiEmulator& api() { return *api_; }
  ChildProcess& bot() { return *bot_; }
  // The sheet service started with start_sheet_service, or nothing.
  ChildProcess* sheet_service() { return sheet_service_ ? &*sheet_service_ : nullptr; }
  const std::string& sheet_service_url() const { return sheet_service_url_; }

  static emulator::User MakeUser(std::int64_t id, const std::string& first_name = "Teacher");

  // --- Talking to the bot. Each records the user for the next Sync().

  // "/start", the phone request, the own contact, the main menu; fails when
  // a step's reply is not what registration gives.
  common::Status Register(const emulator::User& user);
  // A text the emulator refuses (too long for one message) is a test failure
  // and gives an empty message.
  emulator::Message SendText(const emulator::User& user, const std::string& text);
  // Sends text as the Telegram app sends a long paste: in parts of at most
  // 4,096 UTF-16 code units (emulator::SplitLongText), one message each.
  std::vector<emulator::Message> SendLongText(const emulator::User& user, const std::string& text);
  emulator::Message ShareOwnContact(const emulator::User& user);
  // Presses the button labelled label on the latest shown (not deleted) bot
  // message of the user's chat that has one.
  common::Result<std::string> Press(const emulator::User& user, const std::string& label);
  // Presses a button with forged data on the latest bot message of the chat.
  common::Result<std::string> PressData(const emulator::User& user, const std::string& data);

  // Returns once the bot has fully handled everything sent so far, and
  // delivered every document asked for, with the Bot API calls it made since
  // the previous Sync (getUpdates left out). It works because the bot
  // handles updates one at a time in order and answers a press whose data
  // matches no route with answerCallbackQuery alone: a press with unique
  // unmatched data is injected and its answer awaited (that answer is not
  // among the calls returned), and then the store's jobs are waited for
  // until none is left. A bot that does not answer in time adds a test
  // failure.
  std::vector<emulator::Call> Sync(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Waits until the bot has fetched the message (a getUpdates after the call
  // numbered after gave it back); false on time-out.
  bool WaitUntilFetched(const emulator::Message& message, std::uint64_t after,
                        std::chrono::milliseconds timeout);

  // The latest message the bot sent the user (deleted ones skipped).
  std::optional<emulator::Message> LastBotMessage(const emulator::User& user) const;
  // The texts of the bot's sendMessage calls among calls.
  static std::vector<std::string> SentTexts(const std::vector<emulator::Call>& calls);

  // --- The database.

  // users.stage of the user; an error of kind kNoRow when there is no row.
  common::Result<std::string> Stage(std::int64_t user_id);
  using Row = TestDatabase::Row;
  common::Result<std::vector<Row>> Query(const std::string& sql,
                                         const std::vector<std::string>& params = {}) {
    return db_->Query(sql, params);
  }
  // The first column of the first row a query gives; nothing for no row or
  // NULL, and a failed query is a test failure.
  std::optional<std::string> Value(const std::string& sql,
                                   const std::vector<std::string>& params = {});
  // Runs an INSERT with " RETURNING id" added and gives the new row's id; a
  // failure is a test failure and gives 0.
  std::int64_t Insert(const std::string& sql, const std::vector<std::string>& params = {});
  TestDatabase& db() { return *db_; }

  // Rows made behind the bot's back, for tests that start from them; a failed
  // insert is a test failure and gives 0.
  // A class of the owner with the named students, in that order; its ID.
  std::int64_t InsertClass(std::int64_t owner, const std::string& name, int grade,
                           const std::vector<std::string>& students = {});
  // Students of the owner added to a class, in that order.
  void InsertStudents(std::int64_t owner, std::int64_t class_id,
                      const std::vector<std::string>& students);
  // A template of the owner; header as a PostgreSQL array ("{7,2,CHSB}"),
  // criteria as a JSON array of strings or nothing for NULL; its ID.
  std::int64_t InsertTemplate(std::int64_t owner, const std::string& name,
                              const std::string& header,
                              const std::optional<std::string>& criteria);

  // --- The bot process.

  std::string BotLog() const { return bot_->Output(); }
  // Sends the signal and waits for the exit status (nothing on time-out).
  std::optional<int> StopBot(int sig = SIGTERM,
                             std::chrono::milliseconds timeout = std::chrono::seconds(40));
  // Starts the bot again, with the same settings, after it ended, and waits
  // for its start; BotLog() then shows the new process's log. The calls of a
  // restart (getMe) are among those the next Sync() returns.
  common::Status RestartBot(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Another process of the same bot with the same settings and more "K=V"
  // entries, started beside the running one with the arguments.
  common::Result<ChildProcess> StartAnotherBot(const std::vector<std::string>& env = {},
                                               const std::vector<std::string>& args = {}) const;
  // Log lines that show the token, raw or percent-encoded; none is right.
  std::vector<std::string> LinesWithToken() const;

 private:
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<emulator::BotApiEmulator> api_;
  std::optional<ChildProcess> sheet_service_;
  std::string sheet_service_url_;
  std::optional<ChildProcess> bot_;
  ProcessOptions bot_options_;
  std::optional<emulator::User> last_user_;
  std::uint64_t synced_seq_ = 0;
  int barrier_count_ = 0;
};

// A fixture for tests that need the test database: skips the test when
// TEST_DATABASE_URL is not set, or fails it where the database is required.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  const std::string& database_url() const { return database_url_; }

 private:
  std::string database_url_;
};

// A fixture that gives each test a fresh harness, and skips the test when
// TEST_DATABASE_URL is not set. Override HarnessOptions() to change options.
// After each test the bot must still be running (unless the test calls
// ExpectBotToEnd()) and no line of its log may show the token.
class BotTest : public DatabaseTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual BotHarness::Options HarnessOptions() const { return {}; }
  BotHarness& harness() { return *harness_; }
  // For a test that stops the bot on purpose.
  void ExpectBotToEnd() { bot_ends_ = true; }

 private:
  std::unique_ptr<BotHarness> harness_;
  bool bot_ends_ = false;
};

// A BotTest in which the teacher, and every other user Registered() names,
// has registered and the bot has handled it all before the test begins.
class TeacherTest : public BotTest {
 protected:
  explicit TeacherTest(emulator::User teacher) : teacher(std::move(teacher)) {}
  void SetUp() override;
  virtual std::vector<emulator::User> Registered() const { return {teacher}; }

  emulator::User teacher;
};

}  // namespace testsupport
