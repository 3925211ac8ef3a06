#include "db/lock.h"

#include <poll.h>

#include <string>

namespace db {
namespace {

// Nothing is owed on the connection while the lock is held, so anything to
// read is the server ending the session.
bool Lost(PGconn* conn) {
  if (PQstatus(conn) != CONNECTION_OK) return true;
  pollfd ready{PQsocket(conn), POLLIN, 0};
  return ::poll(&ready, 1, 0) != 0;
}

}  // namespace

// The id goes through a hash into the one 64-bit key space of advisory locks,
// under a prefix of this program, away from the schema's own lock.
constexpr char kKey[] = "hashtextextended('markbot bot ' || $1, 0)";

common::Result<bool> BotLock::Hold() {
  std::lock_guard lock(mutex_);
  if (conn_ && !Lost(conn_.get())) return true;
  conn_.reset();
  auto conn = OpenConnection(conninfo_, limits_);
  if (!conn) {
    return common::Fail(common::ErrorKind::kDatabase,
                        "failed to connect to the database: " + conn.error().text);
  }
  std::string id = std::to_string(bot_id_);
  const char* values[] = {id.c_str()};
  std::string sql = std::string("SELECT pg_try_advisory_lock(") + kKey + ")";
  if (!PQsendQueryParams(conn->get(), sql.c_str(), 1, nullptr, values, nullptr, nullptr, 0)) {
    return common::Fail(common::ErrorKind::kDatabase, PQerrorMessage(conn->get()));
  }
  bool timed_out = false;
  auto result = AwaitResult(conn->get(), Clock::now() + limits_.reply, &timed_out);
  if (!result) {
    return common::Fail(common::ErrorKind::kDatabase,
                        "cannot take the bot's lock: " + result.error().text);
  }
  Rows rows(std::move(*result));
  auto taken = rows.Bool(0, 0);
  if (!taken) return common::Fail(taken.error());
  if (*taken) conn_ = std::move(*conn);
  return *taken;
}

void BotLock::Release() {
  std::lock_guard lock(mutex_);
  if (!conn_) return;
  std::string id = std::to_string(bot_id_);
  const char* values[] = {id.c_str()};
  std::string sql = std::string("SELECT pg_advisory_unlock(") + kKey + ")";
  if (PQsendQueryParams(conn_.get(), sql.c_str(), 1, nullptr, values, nullptr, nullptr, 0)) {
    bool timed_out = false;
    // Whatever the answer, the session ends with the connection below.
    (void)AwaitResult(conn_.get(), Clock::now() + limits_.reply, &timed_out);
  }
  conn_.reset();
}

}  // namespace db
