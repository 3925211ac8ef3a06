#include "db/schema.h"

#include <fmt/format.h>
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

common::Status ApplySchema(const std::string& conninfo, const Limits& limits) {
  auto conn = OpenConnection(conninfo, limits);
  if (!conn) {
    return common::Fail(common::ErrorKind::kDatabase, "cannot connect: " + conn.error().text);
  }
  PQsetNoticeProcessor(conn->get(), IgnoreNotice, nullptr);
  std::string sql = std::string(kPreamble) + kSchema;
  bool timed_out = false;
  if (!PQsendQuery(conn->get(), sql.c_str())) {
    return common::Fail(common::ErrorKind::kDatabase, "the database refused the schema: " +
                                                          LibpqText(PQerrorMessage(conn->get())));
  }
  auto result = AwaitResult(conn->get(), Clock::now() + limits.reply, &timed_out);
  if (timed_out) {
    return common::Fail(
        common::ErrorKind::kDatabase,
        fmt::format("the database did not answer within {} s", limits.reply.count()));
  }
  ExecStatusType status = result ? PQresultStatus(result->get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return common::Fail(common::ErrorKind::kDatabase, "the database refused the schema: " +
                                                          LibpqText(PQerrorMessage(conn->get())));
  }
  return {};
}

}  // namespace db
