#pragma once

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
// updates into a bounded queue that the update loop drains. While the queue is
// full the task waits, so a slow loop delays updates but never loses them.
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

  // Stops fetching (a poll in flight is cut short); safe from any thread.
  void Stop();

  // The offset that confirms every update fetched so far; 0 before the first.
  std::int64_t offset() const;

 private:
  void Run();

  std::unique_ptr<Client> client_;
  int timeout_seconds_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Update> queue_;
  std::int64_t offset_ = 0;
  bool stopping_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace telegram
