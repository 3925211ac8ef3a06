#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "telegram/client.h"
#include "telegram/types.h"

namespace telegram {

// The long-poll task: a thread of its own with a client of its own, fetching
// updates into a bounded queue that the update loop drains.
//
// Telegram keeps delivering an update until a poll's offset passes it, so the
// task tells Telegram only of updates the loop has taken (Confirm): it polls
// again once every update of the last batch is taken, with the offset past
// the last one. Whatever ends the process, every update not yet taken comes
// again at the next start.
class Poller {
 public:
  static constexpr std::size_t kQueueSize = 100;

  Poller(std::unique_ptr<Client> client, int timeout_seconds);
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  void Start();

  // The next update in delivery order; blocks while none is queued. After
  // Stop, returns what is still queued, then nothing.
  std::optional<Update> Next();
  // The same, waiting at most wait: nothing also when none came in time
  // (finished() tells the two apart), so that the loop comes round to feed
  // the service manager's watchdog while no teacher writes.
  std::optional<Update> Next(std::chrono::milliseconds wait);
  // Fetching has ended and every fetched update was taken.
  bool finished() const;
  // The first poll has been sent: the bot is serving.
  bool polling() const;

  // The loop has taken the update (the last one Next gave): the next poll may
  // confirm it to Telegram.
  void Confirm(std::int64_t update_id);

  // Stops fetching (a poll in flight is cut short); safe from any thread.
  void Stop();

  // The offset that confirms every update taken so far; 0 before the first.
  std::int64_t offset() const;

 private:
  void Run();
  // The first queued update, if any; mutex_ is held.
  std::optional<Update> TakeLocked();

  std::unique_ptr<Client> client_;
  int timeout_seconds_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Update> queue_;
  // Updates fetched and not yet confirmed by the loop; the task polls again
  // only when there are none.
  std::size_t unconfirmed_ = 0;
  std::int64_t offset_ = 0;
  bool stopping_ = false;
  bool finished_ = false;
  bool polling_ = false;
  std::thread thread_;
};

}  // namespace telegram
