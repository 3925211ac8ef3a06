#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "db/pool.h"

namespace db {

common::Result<bool> UserExistsByUserID(Pool& pool, std::int64_t user_id);
common::Result<std::int64_t> InsertUser(Pool& pool, std::int64_t user_id);
// A user without a row gets an empty stage and the no-row error.
common::Result<std::string> GetStageByUserID(Pool& pool, std::int64_t chatID);
// False without an error when the user has no row: nothing is written.
common::Result<bool> SetStageByUserID(Pool& pool, std::int64_t chatID, const std::string& value);

}  // namespace db
