#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/error.h"
#include "db/pool.h"
#include "db/statement.h"

namespace db {

// The SQLSTATE of a transaction that BotLock::Fence stopped: another process
// of the bot took over.
inline constexpr char kFencedState[] = "MBF01";

// Who serves a bot, as the database sees it: whether a session holds the
// bot's lock, and the generation raised at its last take (0 before any).
struct LockHolder {
  bool held = false;
  std::int64_t generation = 0;
};
// Asks over a connection of its own, taking nothing.
common::Result<LockHolder> FindLockHolder(const std::string& conninfo, const Limits& limits,
                                          std::int64_t bot_id);

// One process per bot: a PostgreSQL session advisory lock keyed by the bot's
// id, held on a connection of its own that no pool ever closes. The server
// lets go of it when that session ends, also when the holder's machine
// vanished (the connection sends TCP keepalives both ways), so a crashed
// holder never blocks its own restart for long, and a standby takes over.
// Each take raises the bot's generation, which every update's transaction
// checks (Fence). Safe from any thread: the update loop and the workers
// that deliver documents both ask.
class BotLock {
 public:
  BotLock(std::string conninfo, Limits limits, std::int64_t bot_id)
      : conninfo_(std::move(conninfo)), limits_(limits), bot_id_(bot_id) {}

  // Makes sure this process holds the lock: takes it at the first call, and
  // again over a new connection when the old one was lost (a server restart
  // ends the session and its lock). Costs no round trip while the connection
  // stands. False when another process holds it; an error when the database
  // fails. Needs no table: a process waiting to take over calls it before
  // the schema is applied.
  common::Result<bool> Take();

  // Take, and raise the bot's generation once the lock was taken anew (this
  // needs the schema's table bot_generations).
  common::Result<bool> Hold();

  // The statement that begins every update's transaction: it fails with
  // kFencedState unless the generation this process raised at its last take
  // is still the bot's.
  Statement Fence() const;

  // Lets go of the lock and waits until the server has: a process started
  // right after this one stops finds it free. Closing the connection alone
  // leaves the server ending the old session while the new process asks.
  void Release();

 private:
  // The lock's query or the generation's, on the lock's connection.
  common::Result<Rows> Run(PGconn* conn, const char* sql, const std::string& what);
  common::Result<bool> TakeLocked();

  std::string conninfo_;
  Limits limits_;
  std::int64_t bot_id_;
  std::mutex mutex_;
  std::unique_ptr<PGconn, PGconnDeleter> conn_;  // set while the lock is held
  std::atomic<std::int64_t> generation_ = 0;     // 0: not raised since the last take
};

}  // namespace db
