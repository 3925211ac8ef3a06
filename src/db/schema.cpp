/*
 * Brings a database up to the schema steps compiled into kSteps and reads back the version it is
 * at. Both jobs open a Road, a connection of their own outside the pool, and send plain SQL
 * scripts through Road::Run, which turns timeouts, lost connections and refused statements into
 * errors. ApplySchema does all its work in one transaction, so an early return drops the Road,
 * closes the connection and makes the server roll everything back.
 */
#include "db/schema.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include "common/text.h"

namespace db {
namespace {

// Versions must ascend: LatestSchemaVersion takes the last entry, and ApplySchema skips any step
// numbered at or below the highest one recorded.
constexpr SchemaStep kSteps[] = {
#include "generated/schema_steps.inc"
};

void IgnoreNotice(void*, const char*) {}

// libpq's messages span lines; the log keeps one line per event.
std::string LibpqText(const char* text) {
  std::string out;
  for (const char* c = text ? text : ""; *c; ++c) {
    // A run of breaks becomes one space and leading ones vanish: "a\n\tb\n" gives "a b".
    if (*c == '\n' || *c == '\t') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(*c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One connection of the schema road, every answer awaited within the limits.
class Road {
 public:
  static common::Result<Road> Open(const std::string& conninfo, const Limits& limits) {
    auto conn = OpenConnection(conninfo, limits);
    if (!conn) {
      return common::Fail(common::ErrorKind::kDatabase, "cannot connect: " + conn.error().text);
    }
    // Notices such as "relation already exists, skipping" are what a repeated
    // step expects, not news.
    PQsetNoticeProcessor(conn->get(), IgnoreNotice, nullptr);
    return Road(std::move(*conn), limits);
  }

  // Runs a script (several statements in the simple protocol); the rows of
  // its last statement.
  common::Result<ResultPtr> Run(const std::string& sql, std::string_view what) {
    PGconn* conn = conn_.get();
    if (!PQsendQuery(conn, sql.c_str())) return Refused(what);
    bool timed_out = false;
    auto result = AwaitResult(conn, Clock::now() + limits_.reply, &timed_out);
    // Checked before the result, since an expired deadline is the bot's own and libpq's message
    // would not explain it.
    if (timed_out) {
      return common::Fail(
          common::ErrorKind::kDatabase,
          fmt::format("the database did not answer within {} s ({})", limits_.reply.count(), what));
    }
    if (!result) return Refused(what);
    // A statement the server rejected still arrives as a result, so its status decides; passing it
    // on lets Refused keep the SQLSTATE.
    ExecStatusType status = PQresultStatus(result->get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      return Refused(what, result->get());
    return result;
  }

  // The aggregate gives one row even for an empty table, so row 0 exists and coalesce turns its
  // NULL into 0.
  common::Result<int> Version() {
    ASSIGN_OR_RETURN(auto rows, Run("SELECT coalesce(max(version), 0) FROM schema_version",
                                    "reading the schema version"));
    return static_cast<int>(common::ParseInt64OrZero(PQgetvalue(rows.get(), 0, 0)));
  }

 private:
  Road(std::unique_ptr<PGconn, PGconnDeleter> conn, Limits limits)
      : conn_(std::move(conn)), limits_(limits) {}

  std::unexpected<common::Error> Refused(std::string_view what, const PGresult* result = nullptr) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return common::Fail(common::Error(
        common::ErrorKind::kDatabase,
        fmt::format("the database refused {}: {}", what, LibpqText(PQerrorMessage(conn_.get()))),
        state ? state : ""));
  }

  std::unique_ptr<PGconn, PGconnDeleter> conn_;
  Limits limits_;
};

constexpr char kVersionTable[] =
    "CREATE TABLE IF NOT EXISTS schema_version (\n"
    "  version integer PRIMARY KEY,\n"
    "  name text NOT NULL,\n"
    "  applied_at timestamptz NOT NULL DEFAULT now()\n"
    ")";

}  // namespace

std::span<const SchemaStep> SchemaSteps() { return kSteps; }

int LatestSchemaVersion() { return std::end(kSteps)[-1].version; }

common::Status ApplySchema(const std::string& conninfo, const Limits& limits) {
  ASSIGN_OR_RETURN(auto road, Road::Open(conninfo, limits));
  // The lock comes before the version is read; otherwise two runs could read the same version and
  // apply the same steps. It lasts until the transaction ends, and waiting for it counts against
  // the reply limit.
  ASSIGN_OR_RETURN(auto begun, road.Run("BEGIN; SET LOCAL client_min_messages = warning; "
                                        "SELECT pg_advisory_xact_lock(hashtext('markbot schema'))",
                                        "the schema's lock"));
  ASSIGN_OR_RETURN(auto created, road.Run(kVersionTable, "the schema's version table"));
  ASSIGN_OR_RETURN(int version, road.Version());
  for (const auto& step : kSteps) {
    if (step.version <= version) continue;
    // A step's script must not commit or roll back, which would release the lock and break the
    // all-or-nothing run.
    ASSIGN_OR_RETURN(auto applied,
                     road.Run(std::string(step.sql),
                              fmt::format("schema step {} ({})", step.version, step.name)));
    ASSIGN_OR_RETURN(auto recorded,
                     road.Run(fmt::format("INSERT INTO schema_version (version, name) "
                                          "VALUES ({}, '{}')",
                                          step.version, step.name),
                              "recording a schema step"));
  }
  ASSIGN_OR_RETURN(auto committed, road.Run("COMMIT", "the schema"));
  return {};
}

common::Result<int> SchemaVersion(const std::string& conninfo, const Limits& limits) {
  ASSIGN_OR_RETURN(auto road, Road::Open(conninfo, limits));
  // A database that never had a step has no version table yet.
  ASSIGN_OR_RETURN(auto exists, road.Run("SELECT to_regclass('schema_version') IS NOT NULL",
                                         "reading the schema version"));
  // to_regclass gives NULL for an unknown table instead of failing, so a database without one
  // answers 'f' here and max(version) is not asked for.
  if (PQgetvalue(exists.get(), 0, 0)[0] != 't') return 0;
  return road.Version();
}

}  // namespace db
