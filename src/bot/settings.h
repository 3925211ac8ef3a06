#pragma once

#include <chrono>
#include <string_view>

#include "common/error.h"

namespace bot {

// Whether the bot logs every Bot API request and reply (the "Endpoint: ..."
// lines). They hold what teachers type and what the bot answers, so an
// operator may want them out of the journal; every other line stays.
inline constexpr char kDebugLogVariable[] = "BOT_DEBUG_LOG";

// Unset or empty means on. Accepts on/off, true/false, yes/no and 1/0, in any
// letter case; anything else is an error that names the variable and the value.
common::Result<bool> ParseDebugLog(const char* value);

// A time limit in whole seconds, 1 to a day, from the variable name; unset or
// empty gives fallback, anything else an error that names the variable and
// the value.
common::Result<std::chrono::seconds> ParseSeconds(std::string_view name, const char* value,
                                                  std::chrono::seconds fallback);

}  // namespace bot
