#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bot/settings.h"

namespace bot {

// The result of one check of `--check`: printed as "<what>: ok[ (<detail>)]"
// or "<what>: <detail>".
struct CheckLine {
  std::string what;
  bool ok = false;
  std::string detail;
};
std::string Format(const CheckLine& line);

// Checks what the bot needs to serve, in the order an operator mends them:
// the database (reached, the schema up to this bot's), the token (getMe),
// whether a process of the bot serves it now (holds its lock), the sheet
// service (its health address). It changes nothing: the schema is read,
// never applied, the bot's lock is not taken and nothing is polled, so it is
// safe beside the running service.
std::vector<CheckLine> CheckAll(const Settings& settings);

// Settings that work but that an operator should know of, one line each
// ("anyone may register"); --check prints them as "warning: ...".
std::vector<std::string> Warnings(const Settings& settings);

}  // namespace bot
