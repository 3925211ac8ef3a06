#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "emulator/bot_api.h"
#include "loop/script.h"

// The bot's side: the real bot, a child process, against the Bot API
// emulator, fed the script's updates.
namespace loopbench {

// Injects updates into the bot's emulator and notes when each is finished:
// the bot handles updates strictly in order, so the update at the head of the
// queue is finished once the emulator has answered as many calls (getUpdates
// aside) as its step brings.
class BotDriver {
 public:
  explicit BotDriver(emulator::BotApiEmulator& api);
  ~BotDriver();

  // Runs the updates (filled in but for the press targets), keeping at most
  // window of them queued in the bot.
  common::Status Run(std::vector<Update>& updates, std::vector<UserState>& users,
                     std::size_t window);

 private:
  static bool HasButtonWith(const emulator::Message& message, const std::string& data);
  // The bot made exactly the calls the step brings, and each was answered OK.
  static common::Status Check(const Update& update);
  void Monitor();

  emulator::BotApiEmulator& api_;
  std::uint64_t seen_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Update*> queued_;
  std::deque<Update*> finished_;
  std::optional<common::Error> failure_;
  bool stopping_ = false;
  std::thread monitor_;
};

}  // namespace loopbench
