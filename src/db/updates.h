#pragma once

#include <cstdint>
#include <optional>

#include "common/error.h"
#include "db/query.h"
#include "db/reader.h"
#include "db/statement.h"

namespace db {

// The update_id last recorded by RecordTakenUpdate for the bot, when it was
// recorded within the time Telegram keeps an unconfirmed update (24 hours).
// An older record cannot have a delivery still to come, and Telegram numbers
// updates afresh (from a random point) after a week without any, so an old
// record must not hold back the new numbers. Each bot reads only its own
// record: another bot's numbers say nothing about this one's updates.
Query<std::optional<std::int64_t>> QueryLastTakenUpdate(std::int64_t bot_id);
common::Result<std::optional<std::int64_t>> GetLastTakenUpdate(Reader reader, std::int64_t bot_id);

// Records update_id as the last update the bot took.
Statement RecordTakenUpdate(std::int64_t bot_id, std::int64_t update_id);

}  // namespace db
