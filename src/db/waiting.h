#pragma once

#include <cstdint>
#include <optional>

#include "common/error.h"
#include "db/query.h"
#include "db/reader.h"
#include "db/statement.h"
#include "models/records.h"

// Points that wait for a teacher's press during score entry: at most one set
// per teacher, scoped by the owner like every other row.
namespace db {

// The teacher's waiting points; nothing when none wait.
Query<std::optional<models::WaitingPoints>> QueryWaitingPoints(std::int64_t userID);
common::Result<std::optional<models::WaitingPoints>> GetWaitingPoints(Reader reader,
                                                                      std::int64_t userID);
// Keeps the points to wait, replacing any that waited before.
Statement PutWaitingPoints(std::int64_t userID, const models::WaitingPoints& waiting);
Statement DropWaitingPoints(std::int64_t userID);

}  // namespace db
