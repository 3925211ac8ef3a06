#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "db/reader.h"
#include "db/statement.h"

namespace db {

// The password a connection string carries, as libpq reads it and as it is
// written (a string libpq cannot parse is quoted in its error): the texts to
// keep out of every log line and printed check. Nothing when it has none.
std::vector<std::string> PasswordsIn(std::string_view conninfo);

struct PGconnDeleter {
  void operator()(PGconn* conn) const noexcept { PQfinish(conn); }
};
struct PGresultDeleter {
  void operator()(PGresult* result) const noexcept { PQclear(result); }
};

using ResultPtr = std::unique_ptr<PGresult, PGresultDeleter>;

// How long the bot waits on PostgreSQL. The first three are defaults of every
// connection that the connection string can override (connect_timeout,
// keepalives and tcp_user_timeout, options with statement_timeout); reply is
// the bot's own deadline on every statement, which also catches a peer that
// keeps the connection alive and never answers.
struct Limits {
  std::chrono::seconds connect{10};
  std::chrono::seconds keepalive{30};  // a silent peer is found dead after about this long
  std::chrono::seconds statement{30};  // the server cancels a statement running longer
  std::chrono::seconds reply{35};      // the bot gives up on a statement unanswered this long
};

using Clock = std::chrono::steady_clock;

// Opens a connection with the limits as defaults under the connection
// string's own values, in non-blocking mode; connecting is bounded by
// connect_timeout. The server also sends TCP keepalives, so that it lets go
// of a client that vanished (its locks, its transaction) within about
// limits.keepalive. The error's text is libpq's own.
common::Result<std::unique_ptr<PGconn, PGconnDeleter>> OpenConnection(const std::string& conninfo,
                                                                      const Limits& limits);

// Waits for the answer to what was sent on conn (PQsend*) until the deadline
// at most: the last result, the first failed one if any failed. An error of
// kind kDatabase, marked connection_lost, when the connection broke;
// timed_out tells an expired deadline apart, after which the connection is
// still busy and only fit to be closed.
common::Result<ResultPtr> AwaitResult(PGconn* conn, Clock::time_point deadline, bool* timed_out);

// A result that did not succeed as an error, with the server's SQLSTATE;
// nothing for one that succeeded.
std::optional<common::Error> FailureOf(const PGresult* result, PGconn* conn);

// How a transaction's commit is waited for.
enum class Commit {
  kDurable,  // on disk before the commit returns
  // Not waited for: a transaction whose loss in a database crash costs
  // nothing but showing a screen again.
  kQuick,
};

// The rows of one statement's result. Column readers fail, as the record
// readers above them must, when a value is NULL where the record has no room
// for NULL or does not have the expected form; the error names the column
// and, once the reader said which it read, the table.
class Rows {
 public:
  explicit Rows(ResultPtr result) : result_(std::move(result)) {}

  // The table the rows come from, for the errors' words.
  void set_table(std::string_view table) { table_ = table; }

  int size() const { return PQntuples(result_.get()); }
  int columns() const { return PQnfields(result_.get()); }
  std::int64_t affected() const;

  bool IsNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  common::Result<std::int64_t> Int64(int row, int column) const;
  common::Result<bool> Bool(int row, int column) const;
  common::Result<std::string> Text(int row, int column) const;
  common::Result<std::vector<std::string>> TextArray(int row, int column) const;
  // Raw JSON bytes; a NULL column reads as empty bytes.
  std::string Json(int row, int column) const;
  // A JSON array of whole numbers or of texts; nothing while NULL, and a
  // JSON null is an empty list.
  common::Result<std::optional<std::vector<std::int64_t>>> JsonInts(int row, int column) const;
  common::Result<std::optional<std::vector<std::string>>> JsonTexts(int row, int column) const;

  // An error about a column's value: 'column "name" of table classes <what>'.
  common::Error ColumnError(int column, std::string_view what) const;

 private:
  bool InRange(int row, int column) const {
    return row >= 0 && row < size() && column >= 0 && column < columns();
  }
  // The column's value, when the row and the column exist and it is not NULL.
  common::Result<std::string_view> Value(int row, int column) const;

  ResultPtr result_;
  std::string_view table_;
};

// Parses a text[] value in PostgreSQL's output form ({a,"b c"}); exposed for tests.
common::Result<std::vector<std::string>> ParseTextArray(std::string_view literal);

// One open connection and the statements prepared on it. Every statement
// runs under a deadline; one that passes it is cancelled on the server and
// the connection closed, so nothing can wait on it again. A transaction can
// run its statements one after another on one connection.
class Connection {
 public:
  static common::Result<std::unique_ptr<Connection>> Open(const std::string& conninfo,
                                                          const Limits& limits);

  // Runs sql with params (prepared once per connection, executed by name),
  // waiting for the answer until deadline at most.
  common::Result<Rows> Run(std::string_view sql, const std::vector<Param>& params,
                           Clock::time_point deadline);

  // Runs the statements in one transaction, sent together with its BEGIN and
  // COMMIT in one round trip (libpq's pipeline mode): all of them take effect
  // or none does. The error names the failing statement in its context.
  common::Status Transaction(const std::vector<Statement>& statements, Commit commit,
                             Clock::time_point deadline);

  // Open, outside any transaction and owed nothing: fit to go back to a pool.
  bool Reusable() const;
  // Whether anything waits to be read on an idle connection: the server
  // closing it (a restart, an idle time-out) or a broken socket.
  bool HasPendingInput() const;

 private:
  Connection(std::unique_ptr<PGconn, PGconnDeleter> conn, std::string conninfo, Limits limits)
      : conn_(std::move(conn)), conninfo_(std::move(conninfo)), limits_(limits) {}
  common::Result<ResultPtr> Await(std::string_view sql, Clock::time_point deadline);
  // Gives a statement up that passed its deadline: cancelled on the server,
  // the connection closed.
  common::Error GiveUp(std::string_view sql);
  // Asks the server, over a connection of its own, to stop what this one runs.
  void Cancel();

  // Looks statement texts up without copying them into a key first.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unique_ptr<PGconn, PGconnDeleter> conn_;  // empty once closed
  std::string conninfo_;
  Limits limits_;
  // statement text -> name
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> prepared_;
};

// A lazy pool of PostgreSQL connections. Connections open when a statement
// needs one and go back after each statement, whatever its outcome; one that
// the server or the network broke, or that missed its deadline, is closed
// instead of going back.
class Pool {
 public:
  // Checks the connection string with libpq's own parser; contacts no server.
  static common::Result<std::shared_ptr<Pool>> Create(std::string conninfo, Limits limits = {});

  // Runs one statement; its answer is awaited for limits.reply at most.
  common::Result<Rows> Query(std::string_view sql, const std::vector<Param>& params);
  common::Result<Rows> Query(const Statement& statement);

  // Runs the statements in one transaction on one connection, in one round
  // trip, awaited for limits.reply at most.
  common::Status Transaction(const std::vector<Statement>& statements, Commit commit);

  // Closes every idle connection; later statements open new ones.
  void Close();

  std::size_t idle_connections() const;
  const Limits& limits() const { return limits_; }

 private:
  Pool(std::string conninfo, Limits limits) : conninfo_(std::move(conninfo)), limits_(limits) {}
  common::Result<std::unique_ptr<Connection>> Acquire();
  void Release(std::unique_ptr<Connection> connection);

  static constexpr std::size_t kMaxIdle = 4;
  std::string conninfo_;
  Limits limits_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace db
