#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"

namespace db {

struct PGconnDeleter {
  void operator()(PGconn* conn) const noexcept { PQfinish(conn); }
};
struct PGresultDeleter {
  void operator()(PGresult* result) const noexcept { PQclear(result); }
};

// A statement parameter in text form; nullopt is SQL NULL.
using Param = std::optional<std::string>;

inline Param Int(std::int64_t value) { return std::to_string(value); }
inline Param Text(std::string_view value) { return std::string(value); }
// Bytes of JSON for a json/jsonb column; empty bytes are NULL.
inline Param Json(std::string_view value) {
  return value.empty() ? Param() : Param(std::string(value));
}
// A list of texts as a PostgreSQL text[] literal.
Param TextArray(const std::vector<std::string>& items);

// A statement with its parameters, as data: what a step decides to write.
struct Statement {
  std::string_view sql;  // one of the store's own texts
  std::vector<Param> params;
  std::string_view what;  // what it does, in words, for the log
  bool operator==(const Statement&) const = default;
};

// How a transaction's commit is waited for.
enum class Commit {
  kDurable,  // on disk before the commit returns
  // Not waited for: a transaction whose loss in a database crash costs
  // nothing but showing a screen again.
  kQuick,
};

// The rows of one statement's result. Column readers fail, as the record
// readers above them must, when a value is NULL where the record has no room
// for NULL or does not have the expected form.
class Rows {
 public:
  explicit Rows(std::unique_ptr<PGresult, PGresultDeleter> result) : result_(std::move(result)) {}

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

 private:
  common::Status NotNull(int row, int column, std::string_view into) const;

  std::unique_ptr<PGresult, PGresultDeleter> result_;
};

// Parses a text[] value in PostgreSQL's output form ({a,"b c"}); exposed for tests.
common::Result<std::vector<std::string>> ParseTextArray(std::string_view literal);

// A lazy pool of PostgreSQL connections. Connections open when a statement
// needs one and go back after each statement, whatever its outcome; one that
// the server or the network broke is closed instead of going back. Each
// statement text is prepared once per connection and executed by name.
class Pool {
 public:
  // Checks the connection string with libpq's own parser; contacts no server.
  static common::Result<std::shared_ptr<Pool>> Create(std::string conninfo);

  common::Result<Rows> Query(std::string_view sql, const std::vector<Param>& params);
  common::Result<Rows> Query(const Statement& statement);

  // Runs the statements in order in one transaction on one connection: all
  // of them take effect or none does. The error names the failing statement.
  common::Status Transaction(const std::vector<Statement>& statements, Commit commit);

  // Closes every idle connection; later statements open new ones.
  void Close();

  std::size_t idle_connections() const;

 private:
  // Looks statement texts up without copying them into a key first.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  struct Connection {
    std::unique_ptr<PGconn, PGconnDeleter> conn;
    // statement text -> name
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> prepared;
  };

  explicit Pool(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  common::Result<std::unique_ptr<Connection>> Acquire();
  void Release(std::unique_ptr<Connection> connection);
  // One statement on an acquired connection, prepared there once.
  static common::Result<Rows> Execute(Connection& connection, std::string_view sql,
                                      const std::vector<Param>& params);

  static constexpr std::size_t kMaxIdle = 4;
  std::string conninfo_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

// The error of the client for a single-row read that found no row.
common::Error NoRowError();

}  // namespace db
