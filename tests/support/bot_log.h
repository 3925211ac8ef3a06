#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "support/bot_harness.h"

// Reading the bot's log in end-to-end tests.
namespace testsupport {

// The log's entries without their date and time prefix ("YYYY/MM/DD HH:MM:SS
// "); an entry whose text spans lines keeps them.
std::vector<std::string> LogTexts(const std::string& log);

// The number of log entries that begin with start.
std::size_t CountLines(const std::string& log, const std::string& start);

bool HasLineStartingWith(const std::string& log, const std::string& start);

// Waits until the bot's log holds count entries that begin with start.
bool WaitForLines(BotHarness& h, const std::string& start, std::size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace testsupport
