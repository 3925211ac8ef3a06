/*
 * Fills the process-wide database pool and sheet address from the environment at startup.
 */
#include "app/app.h"

#include <cstdlib>

#include "common/log.h"
#include "db/pool.h"

namespace app {

void AppInit() {
  const char* database_url = std::getenv("DATABASE_URL");
  auto pool = db::Pool::Create(database_url ? database_url : "");
  DB = pool ? *pool : nullptr;
  const char* url = std::getenv("SHEET_SERVICE_URL");
  // A variable set to nothing falls back to the default like an unset one.
  URL = url && *url ? url : kDefaultSheetServiceURL;
  if (!pool) common::Fatal("couldn't connect to db: " + pool.error().text);
}

}  // namespace app
