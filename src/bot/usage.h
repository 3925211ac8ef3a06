#pragma once

namespace bot {

// What `bot --help` prints: the options, the exit statuses and every setting
// the bot reads from its environment.
extern const char kUsage[];

}  // namespace bot
