#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/query.h"
#include "db/statement.h"
#include "models/records.h"

// The documents teachers asked for and were not given yet, kept per bot:
// written with the update that asks, read by the workers that deliver them.
namespace db {

// A job of the bot's for the teacher, to be carried out after the ones they
// asked for before.
Statement AddSheetJob(std::int64_t botID, std::int64_t userID, std::string_view language,
                      std::string_view job);

// The bot's next job to carry out: the oldest of a teacher who has none in
// hand (busy_users), leaving out the ones already done (done, whose removal
// failed). Nothing when there is none.
Query<std::optional<models::SheetJob>> QueryNextSheetJob(
    std::int64_t botID, const std::vector<std::int64_t>& busy_users,
    const std::vector<std::int64_t>& done);

// How many of the bot's jobs wait, in hand or not.
Query<std::int64_t> QueryWaitingSheetJobs(std::int64_t botID);

// A job carried out.
Statement RemoveSheetJob(std::int64_t botID, std::int64_t id);

}  // namespace db
