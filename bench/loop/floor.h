#pragma once

#include <curl/curl.h>
#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/lock.h"
#include "db/statement.h"
#include "emulator/bot_api.h"
#include "loop/postgres.h"
#include "loop/script.h"

// The floor: what the bot issues for an update, issued raw from this process
// against a twin database and a twin emulator, so the difference to the bot
// is what the bot itself costs.
namespace loopbench {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The bot's statements and Bot API calls issued raw: statements prepared once
// on one connection, calls as form posts over one kept-alive connection.
class Floor {
 public:
  static common::Result<std::unique_ptr<Floor>> Create(const std::string& conninfo,
                                                       emulator::BotApiEmulator& api);

  std::size_t calls() const { return calls_; }

  // Fetches the queued update as the bot's poller does (without holding the
  // poll: the floor knows the update is there), confirming the ones before.
  common::Status Fetch();

  // Issues what the bot issued for the update, in the bot's order.
  common::Status Run(const Update& update, const UserState& state);

 private:
  Floor(ConnPtr conn, std::unique_ptr<CURL, CurlDeleter> curl);

  common::Result<PGresult*> Statement(std::string_view text, const std::vector<db::Param>& params);
  // The statements between BEGIN and COMMIT, sent at once and read back at
  // once (libpq's pipeline mode), each prepared once.
  common::Status Transaction(const std::vector<db::Statement>& statements, bool quick);
  common::Status Post(const std::string& method, const std::map<std::string, std::string>& params);
  void Escape(const std::string& text);

  ConnPtr conn_;
  std::unique_ptr<CURL, CurlDeleter> curl_;
  std::map<std::string_view, std::string> prepared_;  // the texts are static
  std::vector<ResultPtr> results_;
  std::string base_;
  std::string url_;
  std::string form_;
  std::string body_;
  std::size_t calls_ = 0;
  std::int64_t offset_ = 0;
  std::int64_t taken_ = 0;
  std::map<std::int64_t, std::int64_t> assessment_of_;  // per user, the one begun last
  std::set<std::int64_t> named_;                        // users whose name is written
  // The bot's lock, taken as the bot takes it; its fence begins every
  // transaction, as the executor's does.
  std::unique_ptr<db::BotLock> lock_;
};

// Replays the updates the bot handled, one by one, through the twin emulator
// and the floor, noting each one's times in it.
common::Status Replay(Floor& floor, emulator::BotApiEmulator& twin, std::vector<Update>& updates,
                      const std::vector<UserState>& users);

}  // namespace loopbench
