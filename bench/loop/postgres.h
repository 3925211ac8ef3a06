#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/pool.h"

// The benchmark's own connections to PostgreSQL: the floor's, and those that
// set up the databases and read the server's statistics.
namespace loopbench {

using ConnPtr = std::unique_ptr<PGconn, db::PGconnDeleter>;
using ResultPtr = std::unique_ptr<PGresult, db::PGresultDeleter>;

common::Result<ConnPtr> Connect(const std::string& conninfo);

common::Result<ResultPtr> Exec(PGconn* conn, const std::string& sql,
                               const std::vector<std::string>& params = {});

}  // namespace loopbench
