#include "app/app.h"

#include <cstdlib>

#include "common/log.h"
#include "db/pool.h"
#include "db/users.h"

namespace app {

void AppInit() {
  auto pool = db::Connect();
  DB = pool ? *pool : nullptr;
  const char* url = std::getenv("SHEET_SERVICE_URL");
  URL = url && *url ? url : kDefaultSheetServiceURL;
  if (!pool) common::Fatal("couldn't connect to db: " + pool.error().text);
}

}  // namespace app
