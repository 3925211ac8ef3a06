#include "db/schema.h"

#include <libpq-fe.h>

#include <memory>

#include "db/pool.h"

namespace db {
namespace {

constexpr char kSchema[] =
#include "generated/schema_sql.inc"
    ;

// Every statement of the schema runs in the one transaction a multi-statement
// query gets; the lock is held until it ends. Notices such as "relation
// already exists, skipping" are what a repeated run expects, not news.
constexpr char kPreamble[] =
    "SET client_min_messages = warning;\n"
    "SELECT pg_advisory_xact_lock(hashtext('markbot schema'));\n";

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

}  // namespace

std::string_view SchemaSql() { return kSchema; }

common::Status ApplySchema(const std::string& conninfo) {
  std::unique_ptr<PGconn, PGconnDeleter> conn(PQconnectdb(conninfo.c_str()));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    return common::Fail(common::ErrorKind::kDatabase,
                        "cannot connect: " + LibpqText(conn ? PQerrorMessage(conn.get()) : ""));
  }
  PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);
  std::string sql = std::string(kPreamble) + kSchema;
  std::unique_ptr<PGresult, PGresultDeleter> result(PQexec(conn.get(), sql.c_str()));
  ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return common::Fail(common::ErrorKind::kDatabase, "the database refused the schema: " +
                                                          LibpqText(PQerrorMessage(conn.get())));
  }
  return {};
}

}  // namespace db
