#pragma once

#include <memory>
#include <string>

namespace db {
class Pool;
}

namespace app {

// Process-wide values, written once by AppInit before the update loop starts
// and only read afterwards, so they need no locks.
inline std::shared_ptr<db::Pool> DB;  // the PostgreSQL pool every store operation uses
inline std::string URL;               // where mark sheets are posted for rendering

inline constexpr const char* kDefaultSheetServiceURL = "http://127.0.0.1:8089/v1/xlsx";

// Creates the pool from DATABASE_URL and sets DB and URL (SHEET_SERVICE_URL,
// or the local default). Ends the process with status 1 when the pool cannot
// be created.
void AppInit();

}  // namespace app
