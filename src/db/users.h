#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "db/pool.h"

namespace db {

// The row of a user: whether they registered, and where they stand, read
// together once per update.
struct User {
  std::string stage;
  std::string language;  // the stored code ("en", "ru", "kk"); empty when none was stored
  bool operator==(const User&) const = default;
};
// Nothing, without an error, for someone who never registered.
common::Result<std::optional<User>> GetUserByUserID(Pool& pool, std::int64_t user_id);

// The stage alone; a user without a row gets the no-row error.
common::Result<std::string> GetStageByUserID(Pool& pool, std::int64_t chatID);

// Registers the user, at the main menu, speaking language (a code; empty
// stores none).
Statement InsertUser(std::int64_t user_id, std::string_view language = {});
// The teacher's own choice of language; nothing for a user without a row.
Statement SetLanguageByUserID(std::int64_t user_id, std::string_view language);
// Writes nothing for a user without a row.
Statement SetStageByUserID(std::int64_t chatID, std::string_view value);

}  // namespace db
