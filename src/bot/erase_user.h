#pragma once

#include <cstdint>

#include "bot/settings.h"

namespace bot {

// `bot --erase-user ID`: erases one teacher for good, printing the rows
// removed per table, and returns the exit status: 1 when nothing of that ID
// is stored.
int EraseUser(const Settings& settings, std::int64_t user_id);

}  // namespace bot
