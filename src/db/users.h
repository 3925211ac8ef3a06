#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "db/query.h"
#include "db/reader.h"
#include "db/statement.h"
#include "models/records.h"

namespace db {

// The row of a user (whether they registered, and where they stand), read
// once per update; nothing, without an error, for someone who never
// registered.
Query<std::optional<models::User>> QueryUser(std::int64_t user_id);
common::Result<std::optional<models::User>> GetUserByUserID(Reader reader, std::int64_t user_id);

// The stage alone; a user without a row is not found (NotFound).
common::Result<std::string> GetStageByUserID(Reader reader, std::int64_t chatID);

// Registers the user, at the main menu, speaking language (a code; empty
// stores none), with the name of their Telegram profile.
Statement InsertUser(std::int64_t user_id, std::string_view language = {},
                     std::string_view name = {});
// The name of the teacher's Telegram profile, when it changed.
Statement SetNameByUserID(std::int64_t user_id, std::string_view name);
// The teacher's own choice of language; nothing for a user without a row.
Statement SetLanguageByUserID(std::int64_t user_id, std::string_view language);
// Writes nothing for a user without a row.
Statement SetStageByUserID(std::int64_t chatID, std::string_view value);

// How many rows of each table erasing a teacher removed.
struct Erased {
  std::int64_t users = 0;
  std::int64_t classes = 0;
  std::int64_t students = 0;
  std::int64_t templates = 0;
  std::int64_t assessments = 0;
  std::int64_t assessment_pupils = 0;
  std::int64_t total() const {
    return users + classes + students + templates + assessments + assessment_pupils;
  }
  bool operator==(const Erased&) const = default;
};
// Removes the teacher and every row of theirs, every table at once in one
// statement (so one transaction): nothing is left half erased.
common::Result<Erased> EraseUser(Pool& pool, std::int64_t user_id);

}  // namespace db
