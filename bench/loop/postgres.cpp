/*
 * Wraps libpq so that failures come back as a Result with the server's message, while the
 * connections and results are held by owning pointers.
 */
#include "loop/postgres.h"

namespace loopbench {

using common::ErrorKind;
using common::Fail;

// The option is appended as text, so conninfo must be in the keyword=value form, not a URI.
common::Result<ConnPtr> Connect(const std::string& conninfo) {
  // Notices (a database dropped that was not there) are not worth a line.
  ConnPtr conn(PQconnectdb((conninfo + " options='-c client_min_messages=warning'").c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    return Fail(ErrorKind::kDatabase, "cannot connect: " + std::string(PQerrorMessage(conn.get())));
  }
  return conn;
}

common::Result<ResultPtr> Exec(PGconn* conn, const std::string& sql,
                               const std::vector<std::string>& params) {
  std::vector<const char*> values;
  // These pointers borrow from params, which outlives the blocking call below.
  for (const auto& param : params) values.push_back(param.c_str());
  ResultPtr result(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0));
  auto status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return Fail(ErrorKind::kDatabase, sql.substr(0, 60) + ": " + PQerrorMessage(conn));
  }
  return result;
}

}  // namespace loopbench
