#pragma once

#include "telegram/client.h"

namespace bot {

// Registers the bot's command menu, description and short description in
// each of its languages (English as the default, for every language_code
// without its own). Each is read first and set only where it differs, so a
// bot restarted often stays clear of Telegram's rate limit; nothing is tried
// twice, and a failure is only logged.
void RegisterProfile(telegram::Client& client);

}  // namespace bot
