/*
 * Runs SQL over libpq with a deadline on every wait, and keeps idle connections for reuse. Pool
 * takes a connection from its idle list or opens one, lets Connection run a single statement or a
 * whole transaction, and takes it back only if it is still in order. Connections are non-blocking:
 * the code sends, polls the socket and reads until the answer is complete or the time is up. After
 * a time-out the connection is closed, because a late answer would otherwise be taken for that of
 * the next statement. Rows then checks and converts the values of a result.
 */
#include "db/pool.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "common/json.h"
#include "common/text.h"

namespace db {

std::vector<std::string> PasswordsIn(std::string_view conninfo) {
  std::vector<std::string> found;
  auto keep = [&](std::string_view password) {
    // A password without special characters is found both ways but listed once.
    if (!password.empty() && std::find(found.begin(), found.end(), password) == found.end()) {
      found.emplace_back(password);
    }
  };
  char* error = nullptr;
  if (PQconninfoOption* options = PQconninfoParse(std::string(conninfo).c_str(), &error)) {
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
      if (std::string_view(o->keyword) == "password" && o->val != nullptr) keep(o->val);
    }
    PQconninfoFree(options);
  }
  if (error != nullptr) PQfreemem(error);
  // As written: postgres[ql]://user:password@host..., or password=... among
  // key=value pairs, quoted or not.
  if (auto scheme = conninfo.find("://"); scheme != std::string_view::npos) {
    std::string_view rest = conninfo.substr(scheme + 3);
    // The last @ ends the user part and the first colon in it starts the password, so u:a@b:c@host
    // gives a@b:c.
    if (auto at = rest.rfind('@'); at != std::string_view::npos) {
      std::string_view user_info = rest.substr(0, at);
      if (auto colon = user_info.find(':'); colon != std::string_view::npos) {
        keep(user_info.substr(colon + 1));
      }
    }
  } else {
    // Every occurrence of the word counts, also inside a longer keyword such as sslpassword. The 8
    // is the length of "password". For password = 'a b' host=h the spaces and the opening quote
    // are skipped and the value runs to the next quote, giving a b. Without a closing quote it
    // runs to the end of the text.
    for (auto at = conninfo.find("password"); at != std::string_view::npos;
         at = conninfo.find("password", at + 1)) {
      std::size_t i = at + 8;
      while (i < conninfo.size() && conninfo[i] == ' ') ++i;
      if (i >= conninfo.size() || conninfo[i] != '=') continue;
      ++i;
      while (i < conninfo.size() && conninfo[i] == ' ') ++i;
      bool quoted = i < conninfo.size() && conninfo[i] == '\'';
      std::size_t start = quoted ? i + 1 : i;
      std::size_t end =
          quoted ? conninfo.find('\'', start) : conninfo.find_first_of(" \t\n", start);
      if (end == std::string_view::npos) end = conninfo.size();
      keep(conninfo.substr(start, end - start));
    }
  }
  return found;
}
namespace {

using common::ErrorKind;
using common::Fail;

std::string TrimmedMessage(const char* message) {
  return std::string(common::TrimSpace(message ? message : ""));
}

// Takes the server's own fields when all three are there, as in "ERROR: ... (SQLSTATE 23505)", and
// passes the bare state along too, so that callers need not search the text for it. Otherwise it
// falls back to the result's message, then the connection's, then a fixed text. The result may be
// null, for which libpq gives no fields.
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

// Rows and a finished command without rows both count as success. A null result does not: libpq
// reports it as a fatal error.
bool Succeeded(const PGresult* result) {
  auto status = PQresultStatus(result);
  return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

std::string LibpqText(PGconn* conn) {
  std::string text = TrimmedMessage(conn ? PQerrorMessage(conn) : nullptr);
  return text.empty() ? "the connection broke" : text;
}

// An error after which nothing more can be done on the connection: the
// server is out of reach, so nothing the statement meant was applied.
common::Error Lost(std::string text) {
  common::Error error(ErrorKind::kDatabase, std::move(text));
  error.connection_lost = true;
  return error;
}

// A failed result: lost when the connection broke with it.
common::Error FailedResult(const PGresult* result, PGconn* conn) {
  auto error = ResultError(result, conn);
  error.connection_lost = PQstatus(conn) != CONNECTION_OK;
  return error;
}

// Waits until the server's answer can be read, or output still unsent can be
// written, or the deadline passes.
common::Status WaitForSocket(PGconn* conn, Clock::time_point deadline, bool unsent,
                             bool* timed_out) {
  // Rounding up keeps the last fraction of a millisecond usable: with 0.4 ms left it waits 1 ms,
  // where rounding down would give 0 and report a time-out too early.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) {
    *timed_out = true;
    return Fail(Lost("no answer in time"));
  }
  // Writability is asked for only while output is unsent. A socket with room in its buffer is
  // always writable, so asking without need would make poll return at once and the caller's loop
  // spin.
  pollfd ready{PQsocket(conn), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0};
  // A poll that ran out of time or was interrupted by a signal is no error here. The caller's loop
  // looks at the connection once more, and the next call sees whether the deadline has passed.
  if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
    return Fail(Lost("cannot wait for the database"));
  }
  return {};
}

// Waits until a result can be read without blocking, sending what is still
// unsent meanwhile, until the deadline at most.
common::Status AwaitReadable(PGconn* conn, Clock::time_point deadline, bool* timed_out) {
  *timed_out = false;
  for (;;) {
    int unsent = PQflush(conn);
    if (unsent < 0 || !PQconsumeInput(conn)) return Fail(Lost(LibpqText(conn)));
    // Both conditions matter: the server may be waiting for the rest of the output before it
    // answers, and PQgetResult would block while the connection is busy.
    if (unsent == 0 && !PQisBusy(conn)) return {};
    if (auto waited = WaitForSocket(conn, deadline, unsent != 0, timed_out); !waited) {
      return Fail(waited.error());
    }
  }
}

// The value the connection string gives a keyword; empty when it gives none.
std::string ConninfoValue(const std::string& conninfo, const char* keyword) {
  // A string that does not parse gives an empty value here; the connection attempt then reports
  // what is wrong with it.
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
  if (!options) return {};
  std::string value;
  for (PQconninfoOption* option = options; option->keyword; ++option) {
    if (std::string_view(option->keyword) == keyword && option->val) value = option->val;
  }
  PQconninfoFree(options);
  return value;
}

}  // namespace

common::Result<std::unique_ptr<PGconn, PGconnDeleter>> OpenConnection(const std::string& conninfo,
                                                                      const Limits& limits) {
  // A dead peer is noticed after an idle third of the keepalive time and
  // three unanswered probes, or when sent data stays unacknowledged for it.
  long keepalive = limits.keepalive.count();
  // With a keepalive of 30 s, probes start after 10 s of silence and follow 10 s apart. The
  // minimum of 1 matters for values below 3, where the division gives 0, which stands for the
  // system's default. The user timeout is in milliseconds, here 30000.
  std::string probe = std::to_string(std::max(1L, keepalive / 3));
  std::string user_timeout = std::to_string(keepalive * 1000);
  // The server's side of the same, and its statement time-out; options the
  // connection string names come later, so they win.
  std::string options = fmt::format(
      "-c statement_timeout={} -c tcp_keepalives_idle={} -c tcp_keepalives_interval={} "
      "-c tcp_keepalives_count=3 -c tcp_user_timeout={}",
      limits.statement.count() * 1000, probe, probe, user_timeout);
  // The string's own options are appended because the "options" keyword below replaces them as a
  // whole; without this they would be lost. For a setting named twice the later -c takes effect.
  if (std::string own = ConninfoValue(conninfo, "options"); !own.empty()) options += " " + own;
  std::string connect = std::to_string(limits.connect.count());
  // Keywords before the expanded connection string are defaults it overrides;
  // options after it replaces its own, which it already holds.
  const char* keywords[] = {"connect_timeout",
                            "keepalives",
                            "keepalives_idle",
                            "keepalives_interval",
                            "keepalives_count",
                            "tcp_user_timeout",
                            "dbname",
                            "options",
                            nullptr};
  // Values pair with keywords by position, and both arrays end in a null. They only point into the
  // local strings above, which therefore have to live until the connect call returns. The whole
  // connection string goes in as dbname, which libpq expands.
  const char* values[] = {connect.c_str(),
                          "1",
                          probe.c_str(),
                          probe.c_str(),
                          "3",
                          user_timeout.c_str(),
                          conninfo.c_str(),
                          options.c_str(),
                          nullptr};
  // The pointer owns the connection even when connecting failed, since libpq wants a failed one
  // closed as well. This call blocks, up to the connect time-out for each host; non-blocking mode
  // starts only after it.
  std::unique_ptr<PGconn, PGconnDeleter> conn(
      PQconnectdbParams(keywords, values, /*expand_dbname=*/1));
  if (!conn) return Fail(Lost("out of memory while connecting"));
  if (PQstatus(conn.get()) != CONNECTION_OK || PQsetnonblocking(conn.get(), 1) != 0) {
    return Fail(Lost(LibpqText(conn.get())));
  }
  return conn;
}

// Reads all results of one query up to the closing null and returns the one that counts. The
// deadline is a point in time, so several waits can share it. On a time-out the flag is set and
// the connection left open, so the caller decides how to end it.
common::Result<ResultPtr> AwaitResult(PGconn* conn, Clock::time_point deadline, bool* timed_out) {
  *timed_out = false;
  ResultPtr kept;
  for (;;) {
    // Sending and reading go on together: a large statement may fill the
    // socket while the server already answers.
    int unsent = PQflush(conn);
    // A break is only noted here, so that the loop below can still fetch results already received
    // before the error is returned.
    bool broken = unsent < 0 || !PQconsumeInput(conn);
    // A broken connection still gives what the server said last (a FATAL
    // error with its SQLSTATE) as a result.
    while ((unsent == 0 || broken) && !PQisBusy(conn)) {
      ResultPtr result(PQgetResult(conn));
      if (!result) {
        if (!kept) return Fail(Lost(LibpqText(conn)));
        return kept;
      }
      // A later result replaces a success but not a failure, so the first error is the one
      // returned.
      if (!kept || Succeeded(kept.get())) kept = std::move(result);
    }
    if (broken) return Fail(Lost(LibpqText(conn)));
    if (auto waited = WaitForSocket(conn, deadline, unsent != 0, timed_out); !waited) {
      return Fail(waited.error());
    }
  }
}

common::Error NotFound(std::string text) {
  return common::Error(ErrorKind::kNoRow, std::move(text));
}

// Reads PostgreSQL's text form of a one-dimensional array: {a,"b,c","d\"e"} gives a, then b,c,
// then d"e. {} gives no items, while {""} gives one empty text. A failure quotes only the first 40
// characters of the input.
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
        // A backslash makes the next character literal, so an escaped quote does not end the item.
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
    // After an item only a comma or the end may follow; {"a"b} is refused here.
    if (body[pos] != ',') return bad();
    ++pos;
  }
  return items;
}

std::int64_t Rows::affected() const { return common::ParseInt64OrZero(PQcmdTuples(result_.get())); }

// The column has to exist in the result, as libpq has no name for others. The text comes out as:
// column "names" of table listed_pupils is NULL.
common::Error Rows::ColumnError(int column, std::string_view what) const {
  std::string where = fmt::format("column \"{}\"", PQfname(result_.get(), column));
  if (!table_.empty()) where += fmt::format(" of table {}", table_);
  return common::Error(ErrorKind::kDatabase, fmt::format("{} {}", where, what));
}

// The checked way to a value, on which the typed readers build: a position outside the result and
// a NULL are both errors. The view points into the result's memory, so it is valid only while that
// result lives; Text makes a copy for this reason.
common::Result<std::string_view> Rows::Value(int row, int column) const {
  if (!InRange(row, column)) {
    return Fail(ErrorKind::kDatabase,
                fmt::format("no value at row {}, column {} of a result of {} rows of {} columns{}",
                            row, column, size(), columns(),
                            table_.empty() ? std::string() : " from table " + std::string(table_)));
  }
  if (PQgetisnull(result_.get(), row, column)) return Fail(ColumnError(column, "is NULL"));
  return std::string_view(PQgetvalue(result_.get(), row, column),
                          static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

common::Result<std::int64_t> Rows::Int64(int row, int column) const {
  ASSIGN_OR_RETURN(auto value, Value(row, column));
  auto number = common::ParseInt64(value);
  if (!number) {
    return Fail(ColumnError(
        column, fmt::format("is not an integer: {:?}", std::string(value.substr(0, 40)))));
  }
  return *number;
}

common::Result<bool> Rows::Bool(int row, int column) const {
  ASSIGN_OR_RETURN(auto value, Value(row, column));
  // Results arrive in text format, where PostgreSQL writes a boolean as t or f.
  if (value == "t") return true;
  if (value == "f") return false;
  return Fail(
      ColumnError(column, fmt::format("is not a boolean: {:?}", std::string(value.substr(0, 40)))));
}

common::Result<std::string> Rows::Text(int row, int column) const {
  ASSIGN_OR_RETURN(auto value, Value(row, column));
  return std::string(value);
}

common::Result<std::vector<std::string>> Rows::TextArray(int row, int column) const {
  ASSIGN_OR_RETURN(auto value, Value(row, column));
  auto items = ParseTextArray(value);
  if (!items) {
    return Fail(ColumnError(
        column, fmt::format("is not a list of texts: {:?}", std::string(value.substr(0, 40)))));
  }
  return items;
}

// Reports no error: a NULL and a row or column past the end both give an empty text, so a caller
// that has to tell them apart needs another reader.
std::string Rows::Json(int row, int column) const {
  if (row >= size() || column >= columns() || PQgetisnull(result_.get(), row, column)) return {};
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

// Keeps NULL apart from an empty list: NULL gives nullopt, [] gives a list without items. The
// range is checked before the NULL test so that a position outside the result reaches Value and
// becomes an error instead of passing for NULL.
common::Result<std::optional<std::vector<std::int64_t>>> Rows::JsonInts(int row, int column) const {
  if (InRange(row, column) && IsNull(row, column)) return std::nullopt;
  ASSIGN_OR_RETURN(auto value, Value(row, column));
  auto items = common::json::DecodeIntArray(value);
  if (!items)
    return Fail(ColumnError(column, "is not a list of whole numbers: " + items.error().text));
  return std::optional(std::move(*items));
}

common::Result<std::optional<std::vector<std::string>>> Rows::JsonTexts(int row, int column) const {
  if (InRange(row, column) && IsNull(row, column)) return std::nullopt;
  ASSIGN_OR_RETURN(auto value, Value(row, column));
  auto items = common::json::DecodeStringArray(value);
  if (!items) return Fail(ColumnError(column, "is not a list of texts: " + items.error().text));
  return std::optional(std::move(*items));
}

// The connection string and limits are kept with the connection because Cancel needs them to open
// a second one.
common::Result<std::unique_ptr<Connection>> Connection::Open(const std::string& conninfo,
                                                             const Limits& limits) {
  auto conn = OpenConnection(conninfo, limits);
  if (!conn) return Fail(Lost("failed to connect to the database: " + conn.error().text));
  return std::unique_ptr<Connection>(new Connection(std::move(*conn), conninfo, limits));
}

// Only an idle connection outside a transaction may serve the next caller. One that GiveUp closed
// has no conn_ and is refused as well.
bool Connection::Reusable() const {
  return conn_ && PQstatus(conn_.get()) == CONNECTION_OK &&
         PQtransactionStatus(conn_.get()) == PQTRANS_IDLE;
}

// With a time-out of 0 poll returns at once. Nothing is owed on an idle connection, so readable
// data, a hang-up or a failing poll all mean it should not be used; a closed connection counts the
// same.
bool Connection::HasPendingInput() const {
  if (!conn_) return true;
  pollfd ready{PQsocket(conn_.get()), POLLIN, 0};
  return ::poll(&ready, 1, 0) != 0;
}

// This connection is busy with the statement, so the request goes over a second one and names the
// server process by its pid. It is a best effort: failures are ignored, and waiting for the answer
// is bounded by the connect limit.
void Connection::Cancel() {
  std::string pid = std::to_string(PQbackendPID(conn_.get()));
  const char* values[] = {pid.c_str()};
  auto other = OpenConnection(conninfo_, limits_);
  if (!other) return;
  if (!PQsendQueryParams(other->get(), "SELECT pg_cancel_backend($1)", 1, nullptr, values, nullptr,
                         nullptr, 0)) {
    return;
  }
  bool timed_out = false;
  (void)AwaitResult(other->get(), Clock::now() + limits_.connect, &timed_out);
}

common::Error Connection::GiveUp(std::string_view sql) {
  // The statement may still run or hold locks on the server: stop it there,
  // and never wait on this connection again.
  Cancel();
  // The order matters: Cancel reads the server process's pid from conn_, so the connection can be
  // dropped only afterwards.
  conn_.reset();
  // The operator's guide quotes this line.
  return Lost(
      fmt::format("the database did not answer within {} s; the statement was given up "
                  "and its connection closed ({})",
                  limits_.reply.count(), common::Shorten(sql, 60)));
}

// Only a time-out closes the connection here; other errors leave conn_ in place. After a time-out
// the caller's own PGconn pointer is dead, so it has to return without touching it.
common::Result<ResultPtr> Connection::Await(std::string_view sql, Clock::time_point deadline) {
  bool timed_out = false;
  auto result = AwaitResult(conn_.get(), deadline, &timed_out);
  if (timed_out) return Fail(GiveUp(sql));
  return result;
}

// The first use of an SQL text on a connection costs two round trips, prepare and execute; later
// uses cost one. Both share the same deadline, so a slow prepare leaves less time for the
// statement itself.
common::Result<Rows> Connection::Run(std::string_view sql, const std::vector<Param>& params,
                                     Clock::time_point deadline) {
  if (!conn_) return Fail(Lost("the connection is closed"));
  PGconn* conn = conn_.get();
  auto prepared = prepared_.find(sql);
  if (prepared == prepared_.end()) {
    std::string key(sql);
    // The count of kept statements makes the next name: with s0 to s2 kept, the new one is s3.
    std::string name = fmt::format("s{}", prepared_.size());
    if (!PQsendPrepare(conn, name.c_str(), key.c_str(), static_cast<int>(params.size()), nullptr)) {
      return Fail(Lost(LibpqText(conn)));
    }
    auto result = Await(sql, deadline);
    if (!result) return Fail(result.error());
    if (PQresultStatus(result->get()) != PGRES_COMMAND_OK) {
      return Fail(FailedResult(result->get(), conn_.get()));
    }
    // Recorded only once the server has accepted it, so a text that failed to prepare is tried
    // afresh next time.
    prepared = prepared_.emplace(std::move(key), std::move(name)).first;
  }

  std::vector<const char*> values;
  values.reserve(params.size());
  // The pointers borrow from params, which have to outlive the send. An unset parameter becomes a
  // null pointer, which libpq sends as SQL NULL.
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  if (!PQsendQueryPrepared(conn, prepared->second.c_str(), static_cast<int>(values.size()),
                           values.data(), nullptr, nullptr, 0)) {
    return Fail(Lost(LibpqText(conn)));
  }
  auto result = Await(sql, deadline);
  if (!result) return Fail(result.error());
  if (!Succeeded(result->get())) return Fail(FailedResult(result->get(), conn_.get()));
  return Rows(std::move(*result));
}

// Sends BEGIN, all statements and COMMIT as one pipeline before it reads any answer, so their
// number does not add round trips. When one fails, the server skips everything up to the sync,
// COMMIT included, so none of the changes stay.
common::Status Connection::Transaction(const std::vector<Statement>& statements, Commit commit,
                                       Clock::time_point deadline) {
  if (!conn_) return Fail(Lost("the connection is closed"));
  PGconn* conn = conn_.get();
  // What each command sent answers to, in order: its words for the log, and
  // for a statement prepared here the text and name it is kept under.
  struct Command {
    std::string_view what;
    std::string_view sql{};
    std::string name{};
  };
  std::vector<Command> commands;
  // Texts prepared in this batch but not yet confirmed, so that one used twice is prepared once.
  // The keys are views into the statements' SQL, which the caller keeps alive during the call.
  std::unordered_map<std::string_view, std::string> preparing;
  bool sent = PQenterPipelineMode(conn) != 0;
  auto send_plain = [&](const char* sql, std::string_view what) {
    // After the first failed send nothing more is sent, while commands goes on filling; the
    // failure is handled once, after the sync.
    sent = sent && PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0);
    commands.push_back({what});
  };
  send_plain("BEGIN", "starting a transaction");
  // SET LOCAL ends with this transaction, so the setting does not reach the connection's next
  // user. With it COMMIT is answered before the log is on disk: a server crash can lose the latest
  // commits but does not leave one half applied.
  if (commit == Commit::kQuick)
    send_plain("SET LOCAL synchronous_commit TO off", "starting a transaction");
  std::vector<const char*> values;
  for (const auto& statement : statements) {
    std::string name;
    if (auto known = prepared_.find(statement.sql); known != prepared_.end()) {
      name = known->second;
    } else if (auto fresh = preparing.find(statement.sql); fresh != preparing.end()) {
      name = fresh->second;
    } else {
      // Names count the kept and the new texts together: with four kept and one new already in
      // this batch, the next is s5.
      name = fmt::format("s{}", prepared_.size() + preparing.size());
      preparing.emplace(statement.sql, name);
      sent = sent && PQsendPrepare(conn, name.c_str(), std::string(statement.sql).c_str(),
                                   static_cast<int>(statement.params.size()), nullptr);
      commands.push_back({statement.what, statement.sql, name});
    }
    values.clear();
    for (const auto& param : statement.params) values.push_back(param ? param->c_str() : nullptr);
    sent = sent && PQsendQueryPrepared(conn, name.c_str(), static_cast<int>(values.size()),
                                       values.data(), nullptr, nullptr, 0);
    commands.push_back({statement.what});
  }
  send_plain("COMMIT", "committing");
  sent = sent && PQpipelineSync(conn);
  if (!sent) {
    auto error = Lost(LibpqText(conn));
    conn_.reset();
    return Fail(std::move(error));
  }

  // Each command's results end in a null; the sync's own result ends them all.
  std::optional<common::Error> failed;
  // The index moves on at each null, so commands needs exactly one entry per command sent, in the
  // same order. A quick commit with one new statement has BEGIN at 0, SET at 1, the prepare at 2,
  // its run at 3 and COMMIT at 4.
  for (std::size_t index = 0;;) {
    bool timed_out = false;
    if (auto readable = AwaitReadable(conn, deadline, &timed_out); !readable) {
      if (timed_out) return Fail(GiveUp("COMMIT"));
      conn_.reset();
      return Fail(readable.error());
    }
    ResultPtr result(PQgetResult(conn));
    if (!result) {
      ++index;
      continue;
    }
    auto status = PQresultStatus(result.get());
    if (status == PGRES_PIPELINE_SYNC) break;
    const Command& command = commands[std::min(index, commands.size() - 1)];
    // Only the first error is kept, with the words of the command it belongs to; the commands
    // skipped after it come back with a status of their own, not as fatal errors.
    if (status == PGRES_FATAL_ERROR && !failed) {
      failed = FailedResult(result.get(), conn);
      failed->AddContext(command.what);
    } else if (status == PGRES_COMMAND_OK && !command.name.empty()) {
      // Prepared statements survive a rollback, so those accepted before a failure are recorded
      // too. Otherwise their names would be given out again while the server still holds them.
      prepared_.emplace(std::string(command.sql), command.name);
    }
    // On a broken connection the sync's result will not arrive, so waiting for it would be
    // pointless.
    if (failed && failed->connection_lost) break;
  }
  // Leaving pipeline mode works only once all results are read, and it has to come before the
  // ROLLBACK, which Run sends as an ordinary statement.
  PQexitPipelineMode(conn);
  if (!failed) return {};
  if (PQstatus(conn) != CONNECTION_OK) {
    failed->connection_lost = true;
    conn_.reset();
  } else if (PQtransactionStatus(conn) != PQTRANS_IDLE) {
    // The failed transaction is still open: close it, so the connection can serve again.
    (void)Run("ROLLBACK", {}, deadline);
  }
  return Fail(std::move(*failed));
}

// Checks only that the string parses. No connection is made, so an unreachable server shows at the
// first query.
common::Result<std::shared_ptr<Pool>> Pool::Create(std::string conninfo, Limits limits) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    std::string text = TrimmedMessage(error);
    PQfreemem(error);
    return Fail(ErrorKind::kInvalid, text.empty() ? "invalid connection string" : text);
  }
  PQconninfoFree(options);
  return std::shared_ptr<Pool>(new Pool(std::move(conninfo), limits));
}

// The most recently returned connection is tried first, and those with pending input are closed on
// the way. The lock covers only the list, so a slow connect does not hold up other threads. The
// number of connections in use is not limited here; kMaxIdle bounds only the idle ones.
common::Result<std::unique_ptr<Connection>> Pool::Acquire() {
  for (;;) {
    std::unique_ptr<Connection> connection;
    {
      std::lock_guard lock(mutex_);
      if (idle_.empty()) break;
      connection = std::move(idle_.back());
      idle_.pop_back();
    }
    if (!connection->HasPendingInput()) return connection;
  }
  return Connection::Open(conninfo_, limits_);
}

void Pool::Release(std::unique_ptr<Connection> connection) {
  // Broken, timed out or mid-transaction: never hand it out again.
  if (!connection->Reusable()) return;
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(connection));
}

common::Result<Rows> Pool::Query(std::string_view sql, const std::vector<Param>& params) {
  auto connection = Acquire();
  if (!connection) return Fail(connection.error());
  // The reply time starts after Acquire, so time spent connecting does not count against it. The
  // connection goes back after a failure too, and Release decides whether it is kept.
  auto rows = (*connection)->Run(sql, params, Clock::now() + limits_.reply);
  Release(std::move(*connection));
  return rows;
}

common::Result<Rows> Pool::Query(const Statement& statement) {
  auto rows = Query(statement.sql, statement.params);
  if (!rows) return common::Fail(std::move(rows).error(), statement.what);
  return rows;
}

common::Status Pool::Transaction(const std::vector<Statement>& statements, Commit commit) {
  ASSIGN_OR_RETURN(auto connection, Acquire());
  auto done = connection->Transaction(statements, commit, Clock::now() + limits_.reply);
  Release(std::move(connection));
  return done;
}

// Closes the idle connections only; one in use at that moment is not touched.
void Pool::Close() {
  std::lock_guard lock(mutex_);
  idle_.clear();
}

std::size_t Pool::idle_connections() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

// For callers that work on a bare connection, as BotLock does: nothing for a success, otherwise
// the error, marked as lost when the connection broke too. A null result counts as a failure.
std::optional<common::Error> FailureOf(const PGresult* result, PGconn* conn) {
  if (result && Succeeded(result)) return std::nullopt;
  return FailedResult(result, conn);
}

}  // namespace db
