#include "db/schema.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <memory>

#include "common/text.h"
#include "db/pool.h"

namespace db {
namespace {

constexpr SchemaStep kSteps[] = {
#include "generated/schema_steps.inc"
};

using ConnPtr = std::unique_ptr<PGconn, PGconnDeleter>;
using ResultPtr = std::unique_ptr<PGresult, PGresultDeleter>;

void IgnoreNotice(void*, const char*) {}

// libpq's messages span lines; the log keeps one line per event.
std::string LibpqText(const char* text) {
  std::string out;
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '\n' || *c == '\t') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(*c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

common::Result<ConnPtr> Connect(const std::string& conninfo) {
  ConnPtr conn(PQconnectdb(conninfo.c_str()));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    return common::Fail(common::ErrorKind::kDatabase,
                        "cannot connect: " + LibpqText(conn ? PQerrorMessage(conn.get()) : ""));
  }
  // Notices such as "relation already exists, skipping" are what a repeated
  // step expects, not news.
  PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);
  return conn;
}

// Runs a script (several statements in the simple protocol); the rows of its
// last statement.
common::Result<ResultPtr> Run(PGconn* conn, const std::string& sql, std::string_view what) {
  ResultPtr result(PQexec(conn, sql.c_str()));
  ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return common::Fail(common::ErrorKind::kDatabase,
                        fmt::format("the database refused {}: {}", what,
                                    LibpqText(PQerrorMessage(conn))));
  }
  return result;
}

constexpr char kVersionTable[] =
    "CREATE TABLE IF NOT EXISTS schema_version (\n"
    "  version integer PRIMARY KEY,\n"
    "  name text NOT NULL,\n"
    "  applied_at timestamptz NOT NULL DEFAULT now()\n"
    ")";

common::Result<int> ReadVersion(PGconn* conn) {
  ASSIGN_OR_RETURN(auto rows,
                   Run(conn, "SELECT coalesce(max(version), 0) FROM schema_version",
                       "reading the schema version"));
  return static_cast<int>(common::ParseInt64OrZero(PQgetvalue(rows.get(), 0, 0)));
}

}  // namespace

std::span<const SchemaStep> SchemaSteps() { return kSteps; }

int LatestSchemaVersion() { return std::size(kSteps) ? std::end(kSteps)[-1].version : 0; }

common::Status ApplySchema(const std::string& conninfo) {
  ASSIGN_OR_RETURN(auto conn, Connect(conninfo));
  ASSIGN_OR_RETURN(auto begun,
                   Run(conn.get(),
                       "BEGIN; SET LOCAL client_min_messages = warning; "
                       "SELECT pg_advisory_xact_lock(hashtext('markbot schema'))",
                       "the schema's lock"));
  ASSIGN_OR_RETURN(auto created, Run(conn.get(), kVersionTable, "the schema's version table"));
  ASSIGN_OR_RETURN(int version, ReadVersion(conn.get()));
  for (const auto& step : kSteps) {
    if (step.version <= version) continue;
    ASSIGN_OR_RETURN(auto applied,
                     Run(conn.get(), std::string(step.sql),
                         fmt::format("schema step {} ({})", step.version, step.name)));
    ASSIGN_OR_RETURN(auto recorded,
                     Run(conn.get(),
                         fmt::format("INSERT INTO schema_version (version, name) VALUES ({}, '{}')",
                                     step.version, step.name),
                         "recording a schema step"));
  }
  ASSIGN_OR_RETURN(auto committed, Run(conn.get(), "COMMIT", "the schema"));
  return {};
}

common::Result<int> SchemaVersion(const std::string& conninfo) {
  ASSIGN_OR_RETURN(auto conn, Connect(conninfo));
  // The version table may not exist yet; to_regclass keeps the read from failing.
  ASSIGN_OR_RETURN(auto exists,
                   Run(conn.get(), "SELECT to_regclass('schema_version') IS NOT NULL",
                       "reading the schema version"));
  if (PQgetvalue(exists.get(), 0, 0)[0] != 't') return 0;
  return ReadVersion(conn.get());
}

}  // namespace db
