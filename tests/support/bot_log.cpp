/*
 * Turns the bot's raw log text into entries and answers questions about them. LogTexts does the
 * parsing; CountLines counts its results by prefix, and the other two functions rest on that
 * count. WaitForLines reads the whole log afresh on each poll, so entries logged before the call
 * count too.
 */
#include "support/bot_log.h"

#include <string_view>
#include <thread>

namespace testsupport {

std::vector<std::string> LogTexts(const std::string& log) {
  auto has_prefix = [](std::string_view line) {
    static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
    if (line.size() < kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
      bool digit = line[i] >= '0' && line[i] <= '9';
      // A 'd' in the shape takes any digit; other characters must match exactly.
      if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
    }
    return true;
  };
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start < log.size()) {
    auto end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string_view line(log.data() + start, end - start);
    if (has_prefix(line)) {
      texts.emplace_back(line.substr(20));
    } else if (!texts.empty()) {
      // Text before the first prefixed line has no entry to join and is dropped.
      texts.back().append("\n").append(line);
    }
    start = end + 1;
  }
  return texts;
}

std::size_t CountLines(const std::string& log, const std::string& start) {
  std::size_t count = 0;
  for (const auto& line : LogTexts(log)) count += line.starts_with(start);
  return count;
}

bool HasLineStartingWith(const std::string& log, const std::string& start) {
  return CountLines(log, start) > 0;
}

bool WaitForLines(BotHarness& h, const std::string& start, std::size_t count,
                  std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (CountLines(h.BotLog(), start) < count) {
    // Checked only after a count falls short, so even a zero timeout reads the log once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace testsupport
