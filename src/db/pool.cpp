#include "db/pool.h"

#include <fmt/format.h>
#include <poll.h>

#include "common/text.h"

namespace db {
namespace {

using common::ErrorKind;
using common::Fail;

std::string TrimmedMessage(const char* message) {
  return std::string(common::TrimSpace(message ? message : ""));
}

common::Error ResultError(const PGresult* result, PGconn* conn) {
  const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (severity && primary && state) {
    return common::Error(ErrorKind::kDatabase,
                         fmt::format("{}: {} (SQLSTATE {})", severity, primary, state), state);
  }
  std::string text = TrimmedMessage(result ? PQresultErrorMessage(result) : nullptr);
  if (text.empty()) text = TrimmedMessage(PQerrorMessage(conn));
  return common::Error(ErrorKind::kDatabase, text.empty() ? "database error" : text);
}

// An idle connection is owed nothing by the server, so anything waiting on it
// is the server closing it (a restart, an idle time-out) or a broken socket:
// such a connection is dropped before a statement can fail on it.
bool HasPendingInput(PGconn* conn) {
  pollfd ready{PQsocket(conn), POLLIN, 0};
  return ::poll(&ready, 1, 0) != 0;
}

}  // namespace

common::Error NoRowError() { return common::Error(ErrorKind::kNoRow, "no rows in result set"); }

Param TextArray(const std::vector<std::string>& items) {
  std::string literal = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) literal.push_back(',');
    literal.push_back('"');
    for (char c : items[i]) {
      if (c == '"' || c == '\\') literal.push_back('\\');
      literal.push_back(c);
    }
    literal.push_back('"');
  }
  literal.push_back('}');
  return literal;
}

common::Result<std::vector<std::string>> ParseTextArray(std::string_view literal) {
  auto bad = [&] {
    return Fail(ErrorKind::kDatabase, fmt::format("cannot read a list of texts from {:?}",
                                                  std::string(literal.substr(0, 40))));
  };
  if (literal.size() < 2 || literal.front() != '{' || literal.back() != '}') return bad();
  std::vector<std::string> items;
  std::string_view body = literal.substr(1, literal.size() - 2);
  if (body.empty()) return items;
  std::size_t pos = 0;
  for (;;) {
    std::string item;
    if (pos < body.size() && body[pos] == '"') {
      ++pos;
      for (;;) {
        if (pos >= body.size()) return bad();
        char c = body[pos++];
        if (c == '"') break;
        if (c == '\\') {
          if (pos >= body.size()) return bad();
          c = body[pos++];
        }
        item.push_back(c);
      }
    } else {
      std::size_t end = body.find(',', pos);
      if (end == std::string_view::npos) end = body.size();
      item = std::string(body.substr(pos, end - pos));
      // An unquoted NULL is a missing element, which a list of texts cannot hold;
      // nested lists are not lists of texts either.
      if (item == "NULL" || item.find_first_of("{}\"") != std::string::npos) return bad();
      pos = end;
    }
    items.push_back(std::move(item));
    if (pos == body.size()) break;
    if (body[pos] != ',') return bad();
    ++pos;
  }
  return items;
}

std::int64_t Rows::affected() const { return common::ParseInt64OrZero(PQcmdTuples(result_.get())); }

common::Status Rows::NotNull(int row, int column, std::string_view into) const {
  if (row >= size() || column >= columns()) {
    return Fail(
        ErrorKind::kDatabase,
        fmt::format("number of field descriptions must equal number of destinations, got {} and {}",
                    columns(), column + 1));
  }
  if (PQgetisnull(result_.get(), row, column)) {
    return Fail(ErrorKind::kDatabase,
                fmt::format("can't scan into dest[{}]: cannot scan NULL into {}", column, into));
  }
  return {};
}

common::Result<std::int64_t> Rows::Int64(int row, int column) const {
  if (auto ok = NotNull(row, column, "*int64"); !ok) return Fail(ok.error());
  auto value = common::ParseInt64(PQgetvalue(result_.get(), row, column));
  if (!value)
    return Fail(ErrorKind::kDatabase,
                fmt::format("can't scan into dest[{}]: not an integer", column));
  return *value;
}

common::Result<bool> Rows::Bool(int row, int column) const {
  if (auto ok = NotNull(row, column, "*bool"); !ok) return Fail(ok.error());
  return PQgetvalue(result_.get(), row, column)[0] == 't';
}

common::Result<std::string> Rows::Text(int row, int column) const {
  if (auto ok = NotNull(row, column, "*string"); !ok) return Fail(ok.error());
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

common::Result<std::vector<std::string>> Rows::TextArray(int row, int column) const {
  if (auto ok = NotNull(row, column, "*[]string"); !ok) return Fail(ok.error());
  return ParseTextArray(PQgetvalue(result_.get(), row, column));
}

std::string Rows::Json(int row, int column) const {
  if (row >= size() || column >= columns() || PQgetisnull(result_.get(), row, column)) return {};
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

common::Result<std::shared_ptr<Pool>> Pool::Create(std::string conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    std::string text = TrimmedMessage(error);
    PQfreemem(error);
    return Fail(ErrorKind::kInvalid, text.empty() ? "invalid connection string" : text);
  }
  PQconninfoFree(options);
  return std::shared_ptr<Pool>(new Pool(std::move(conninfo)));
}

common::Result<std::unique_ptr<Pool::Connection>> Pool::Acquire() {
  for (;;) {
    std::unique_ptr<Connection> connection;
    {
      std::lock_guard lock(mutex_);
      if (idle_.empty()) break;
      connection = std::move(idle_.back());
      idle_.pop_back();
    }
    if (!HasPendingInput(connection->conn.get())) return connection;
  }
  auto connection = std::make_unique<Connection>();
  connection->conn.reset(PQconnectdb(conninfo_.c_str()));
  if (!connection->conn) return Fail(ErrorKind::kDatabase, "out of memory while connecting");
  if (PQstatus(connection->conn.get()) != CONNECTION_OK) {
    common::Error error(ErrorKind::kDatabase,
                        "failed to connect to the database: " +
                            TrimmedMessage(PQerrorMessage(connection->conn.get())));
    error.connection_lost = true;
    return Fail(std::move(error));
  }
  return connection;
}

void Pool::Release(std::unique_ptr<Connection> connection) {
  if (PQstatus(connection->conn.get()) != CONNECTION_OK ||
      PQtransactionStatus(connection->conn.get()) != PQTRANS_IDLE) {
    return;  // broken or mid-transaction: never hand it out again
  }
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(connection));
}

common::Result<Rows> Pool::Execute(Connection& c, std::string_view sql,
                                   const std::vector<Param>& params) {
  PGconn* conn = c.conn.get();
  auto fail = [&](const PGresult* result) {
    auto error = ResultError(result, conn);
    error.connection_lost = PQstatus(conn) != CONNECTION_OK;
    return Fail(std::move(error));
  };
  auto prepared = c.prepared.find(sql);
  if (prepared == c.prepared.end()) {
    std::string key(sql);
    std::string name = fmt::format("s{}", c.prepared.size());
    std::unique_ptr<PGresult, PGresultDeleter> result(
        PQprepare(conn, name.c_str(), key.c_str(), static_cast<int>(params.size()), nullptr));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) return fail(result.get());
    prepared = c.prepared.emplace(std::move(key), std::move(name)).first;
  }

  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  std::unique_ptr<PGresult, PGresultDeleter> result(
      PQexecPrepared(conn, prepared->second.c_str(), static_cast<int>(values.size()), values.data(),
                     nullptr, nullptr, 0));
  auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return fail(result.get());
  return Rows(std::move(result));
}

common::Result<Rows> Pool::Query(std::string_view sql, const std::vector<Param>& params) {
  auto connection = Acquire();
  if (!connection) return Fail(connection.error());
  auto rows = Execute(**connection, sql, params);
  Release(std::move(*connection));
  return rows;
}

common::Result<Rows> Pool::Query(const Statement& statement) {
  auto rows = Query(statement.sql, statement.params);
  if (!rows) return Fail(std::move(rows).error(), statement.what);
  return rows;
}

common::Status Pool::Transaction(const std::vector<Statement>& statements, Commit commit) {
  auto acquired = Acquire();
  if (!acquired) return Fail(acquired.error());
  std::unique_ptr<Connection> connection = std::move(*acquired);
  auto run = [&]() -> common::Status {
    ASSIGN_OR_RETURN(auto begun, Execute(*connection, "BEGIN", {}), "starting a transaction");
    if (commit == Commit::kQuick) {
      ASSIGN_OR_RETURN(auto quick, Execute(*connection, "SET LOCAL synchronous_commit TO off", {}),
                       "starting a transaction");
    }
    for (const auto& statement : statements) {
      auto rows = Execute(*connection, statement.sql, statement.params);
      if (!rows) return Fail(std::move(rows).error(), statement.what);
    }
    ASSIGN_OR_RETURN(auto committed, Execute(*connection, "COMMIT", {}), "committing");
    return {};
  };
  auto done = run();
  if (!done && PQstatus(connection->conn.get()) == CONNECTION_OK &&
      PQtransactionStatus(connection->conn.get()) != PQTRANS_IDLE) {
    (void)Execute(*connection, "ROLLBACK", {});
  }
  Release(std::move(connection));
  return done;
}

void Pool::Close() {
  std::lock_guard lock(mutex_);
  idle_.clear();
}

std::size_t Pool::idle_connections() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

}  // namespace db
