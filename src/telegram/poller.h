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
//
// A failed poll is tried again after a pause. Two refusals are the
// operator's to mend: a 401 (the token was revoked) ends the polling, and
// refused() says why; a 409 (another copy polls with the token, or a webhook
// is set) is logged at most once a minute and polled through, with a pause
// that doubles up to a limit, so a stray copy never stops the school's bot.
struct PollPauses {
  std::chrono::seconds retry{3};          // after a failed poll
  std::chrono::seconds conflict_max{30};  // the longest pause while 409s last
};
class Poller {
 public:
  static constexpr std::size_t kQueueSize = 100;

  Poller(std::unique_ptr<Client> client, int timeout_seconds, PollPauses pauses = {});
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

  // The refusal that ended the polling (the token revoked), if one did.
  std::optional<common::Error> refused() const;

 private:
  void Run();
  // The pause after a failed poll, and its log lines.
  std::chrono::seconds AfterFailure(const common::Error& error);
  // The first queued update, if any; mutex_ is held.
  std::optional<Update> TakeLocked();

  std::unique_ptr<Client> client_;
  int timeout_seconds_;
  PollPauses pauses_;
  // While 409s last: the pause grows, and the line is logged once a minute.
  std::chrono::seconds conflict_pause_{0};
  std::optional<std::chrono::steady_clock::time_point> conflict_logged_;
  std::optional<common::Error> refused_;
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
