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

common::Result<Rows> BotLock::Run(PGconn* conn, const char* sql, const std::string& what) {
  std::string id = std::to_string(bot_id_);
  const char* values[] = {id.c_str()};
  if (!PQsendQueryParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0)) {
    return common::Fail(common::ErrorKind::kDatabase, PQerrorMessage(conn));
  }
  bool timed_out = false;
  auto result = AwaitResult(conn, Clock::now() + limits_.reply, &timed_out);
  if (!result) {
    auto error = result.error();
    error.text = what + ": " + error.text;
    return common::Fail(std::move(error));
  }
  if (auto failed = FailureOf(result->get(), conn)) {
    failed->text = what + ": " + failed->text;
    return common::Fail(std::move(*failed));
  }
  return Rows(std::move(*result));
}

common::Result<bool> BotLock::TakeLocked() {
  if (conn_ && !Lost(conn_.get())) return true;
  conn_.reset();
  generation_ = 0;
  auto conn = OpenConnection(conninfo_, limits_);
  if (!conn) {
    return common::Fail(common::ErrorKind::kDatabase,
                        "failed to connect to the database: " + conn.error().text);
  }
  std::string sql = std::string("SELECT pg_try_advisory_lock(") + kKey + ")";
  ASSIGN_OR_RETURN(auto rows, Run(conn->get(), sql.c_str(), "cannot take the bot's lock"));
  ASSIGN_OR_RETURN(bool taken, rows.Bool(0, 0));
  if (taken) conn_ = std::move(*conn);
  return taken;
}

common::Result<bool> BotLock::Take() {
  std::lock_guard lock(mutex_);
  return TakeLocked();
}

common::Result<bool> BotLock::Hold() {
  std::lock_guard lock(mutex_);
  ASSIGN_OR_RETURN(bool taken, TakeLocked());
  if (!taken || generation_ != 0) return taken;
  // Autocommitted at once; it waits for a transaction of an old holder that
  // checked the generation before (markbot_fence's row lock).
  ASSIGN_OR_RETURN(auto rows, Run(conn_.get(),
                                  "INSERT INTO bot_generations (bot_id, generation) VALUES ($1, 1) "
                                  "ON CONFLICT (bot_id) DO UPDATE "
                                  "SET generation = bot_generations.generation + 1 "
                                  "RETURNING generation",
                                  "cannot raise the bot's generation"));
  ASSIGN_OR_RETURN(std::int64_t raised, rows.Int64(0, 0));
  generation_ = raised;
  return true;
}

Statement BotLock::Fence() const {
  return {"SELECT markbot_fence($1, $2)",
          {Int(bot_id_), Int(generation_.load())},
          "checking that this process still holds the bot"};
}

void BotLock::Release() {
  std::lock_guard lock(mutex_);
  if (!conn_) return;
  std::string sql = std::string("SELECT pg_advisory_unlock(") + kKey + ")";
  // Whatever the answer, the session ends with the connection below.
  (void)Run(conn_.get(), sql.c_str(), "releasing the bot's lock");
  conn_.reset();
  generation_ = 0;
}

common::Result<LockHolder> FindLockHolder(const std::string& conninfo, const Limits& limits,
                                          std::int64_t bot_id) {
  auto conn = OpenConnection(conninfo, limits);
  if (!conn) {
    return common::Fail(common::ErrorKind::kDatabase,
                        "failed to connect to the database: " + conn.error().text);
  }
  // An advisory lock of one bigint key shows its high half as classid and
  // its low half as objid.
  std::string sql =
      std::string(
          "SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND "
          "granted AND objsubid = 1 AND ((classid::bigint << 32) | objid::bigint) = ") +
      kKey + "), coalesce((SELECT generation FROM bot_generations WHERE bot_id = $1::bigint), 0)";
  std::string id = std::to_string(bot_id);
  const char* values[] = {id.c_str()};
  if (!PQsendQueryParams(conn->get(), sql.c_str(), 1, nullptr, values, nullptr, nullptr, 0)) {
    return common::Fail(common::ErrorKind::kDatabase, PQerrorMessage(conn->get()));
  }
  bool timed_out = false;
  ASSIGN_OR_RETURN(auto result, AwaitResult(conn->get(), Clock::now() + limits.reply, &timed_out));
  if (auto failed = FailureOf(result.get(), conn->get())) return common::Fail(std::move(*failed));
  Rows rows(std::move(result));
  LockHolder holder;
  ASSIGN_OR_RETURN(holder.held, rows.Bool(0, 0));
  ASSIGN_OR_RETURN(holder.generation, rows.Int64(0, 1));
  return holder;
}

}  // namespace db
