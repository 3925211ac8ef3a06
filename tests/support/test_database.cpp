/*
 * Prepares and reads the test database for the suites over one libpq connection, held for the
 * helper's lifetime. Connect opens it; Query and the statements in Reset go through
 * Connection::Exec, which binds parameters, while Execute sends a script as plain text. Failures
 * come back as database errors carrying libpq's own message. TableRows and AssessmentPoints build
 * on Query and turn a failed read into a test failure instead.
 */
#include "support/test_database.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <utility>

#include "db/schema.h"

namespace testsupport {
namespace {

struct ConnDeleter {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnDeleter>;
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// Must run before the next call on the same connection: libpq keeps one error text per connection
// and overwrites it.
common::Error DatabaseError(const std::string& what, PGconn* conn) {
  return common::Error(common::ErrorKind::kDatabase, what + ": " + PQerrorMessage(conn));
}

}  // namespace

struct TestDatabase::Connection {
  ConnPtr conn;

  // The pointers in values borrow from params, which outlives the blocking call. Parameters go as
  // text with their types left to the server, and a NULL cannot be passed. The extended protocol
  // used here takes a single statement per call.
  common::Result<ResultPtr> Exec(const std::string& sql, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params) values.push_back(param.c_str());
    ResultPtr result(PQexecParams(conn.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0));
    auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      return common::Fail(DatabaseError(sql, conn.get()));
    }
    return result;
  }
};

TestDatabase::TestDatabase(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

TestDatabase::~TestDatabase() = default;

common::Result<std::unique_ptr<TestDatabase>> TestDatabase::Connect(const std::string& url) {
  auto connection = std::make_unique<Connection>();
  // PQconnectdb returns a connection object even when connecting fails; it holds the error text
  // and still has to be finished, so conn owns it before the status is checked.
  connection->conn.reset(PQconnectdb(url.c_str()));
  if (PQstatus(connection->conn.get()) != CONNECTION_OK) {
    return common::Fail(DatabaseError("connecting to the test database", connection->conn.get()));
  }
  auto db = std::make_unique<TestDatabase>(std::move(connection));
  db->url_ = url;
  return db;
}

common::Status TestDatabase::Execute(const std::string& script) {
  // Several statements in one text: only the simple query protocol takes them.
  ResultPtr applied(
      PQexec(connection_->conn.get(), ("SET client_min_messages = warning;\n" + script).c_str()));
  // PQexec stops at the first statement that fails and returns the last result, so this one status
  // covers the whole script.
  auto status = PQresultStatus(applied.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return common::Fail(DatabaseError("running a script", connection_->conn.get()));
  }
  return {};
}

common::Status TestDatabase::Reset() {
  // The schema the bot itself applies, by the same road. The bots'
  // generations stay: a bot running meanwhile goes on writing under its own.
  if (auto applied = db::ApplySchema(url_); !applied) return applied;
  auto tables = connection_->Exec(
      "SELECT string_agg(quote_ident(tablename), ', ') FROM pg_tables "
      "WHERE schemaname = current_schema() "
      "AND tablename NOT IN ('schema_version', 'bot_generations')",
      {});
  if (!tables) return common::Fail(tables.error());
  // string_agg over no tables gives one row holding NULL, not zero rows; there is then nothing to
  // truncate.
  if (PQgetisnull(tables->get(), 0, 0)) return {};
  std::string list = PQgetvalue(tables->get(), 0, 0);
  // Table names cannot be bound parameters, so the quoted list goes into the text. CASCADE also
  // empties tables with a foreign key to a listed one, so the two excluded tables keep their rows
  // only while they have none.
  auto truncated = connection_->Exec("TRUNCATE " + list + " RESTART IDENTITY CASCADE", {});
  if (!truncated) return common::Fail(truncated.error());
  return {};
}

common::Result<std::vector<TestDatabase::Row>> TestDatabase::Query(
    const std::string& sql, const std::vector<std::string>& params) {
  auto result = connection_->Exec(sql, params);
  if (!result) return common::Fail(result.error());
  std::vector<Row> rows;
  int columns = PQnfields(result->get());
  for (int r = 0; r < PQntuples(result->get()); ++r) {
    Row row;
    for (int c = 0; c < columns; ++c) {
      // PQgetvalue gives an empty string for NULL too; only this check tells the two apart.
      if (PQgetisnull(result->get(), r, c)) {
        row.emplace_back();
      } else {
        row.emplace_back(PQgetvalue(result->get(), r, c));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> TableRows(TestDatabase& db, std::optional<std::int64_t> user_id) {
  std::vector<std::string> rows;
  for (const char* table : {"users", "classes", "students", "templates"}) {
    std::string sql = std::string("SELECT t::text FROM ") + table + " t";
    std::vector<std::string> params;
    if (user_id) {
      sql += " WHERE user_id = $1";
      params.push_back(std::to_string(*user_id));
    }
    auto read = db.Query(sql + " ORDER BY id", params);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().text);
    if (!read) continue;
    for (const auto& row : *read) rows.push_back(table + (" " + row[0].value_or("NULL")));
  }
  return rows;
}

std::vector<std::string> AssessmentPoints(TestDatabase& db, std::int64_t class_id) {
  std::vector<std::string> points;
  // For a class without assessments max(id) is NULL, so the comparison matches no rows. Absence is
  // tested first: an absent pupil reads as "absent" even with points stored.
  auto rows = db.Query(
      "SELECT CASE WHEN absent THEN 'absent' ELSE coalesce(points::text, '') END "
      "FROM assessment_pupils WHERE assessment_id = "
      "(SELECT max(id) FROM assessments WHERE class_id = $1) ORDER BY position",
      {std::to_string(class_id)});
  EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().text);
  if (!rows) return points;
  for (const auto& row : *rows) points.push_back(row[0].value_or(""));
  return points;
}

}  // namespace testsupport
