/*
 * Fetches updates on a background thread and hands them to a consumer through a queue guarded by
 * mutex_. Start launches Run, which polls, queues the batch and then waits until Confirm has
 * brought unconfirmed_ back to 0; the consumer alternates Next and Confirm. One condition
 * variable, changed_, carries the signals of both sides (an update queued or taken, a
 * confirmation, a stop, the end), so each wait rechecks its own predicate. Once Run has ended,
 * Next drains what is left before it gives nothing.
 */
#include "telegram/poller.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "common/log.h"

namespace telegram {

Poller::Poller(std::unique_ptr<Client> client, int timeout_seconds, PollPauses pauses)
    : client_(std::move(client)), timeout_seconds_(timeout_seconds), pauses_(pauses) {}

Poller::~Poller() {
  // The thread uses the members through this, so it has to be joined before they are destroyed.
  Stop();
  if (thread_.joinable()) thread_.join();
}

void Poller::Start() {
  thread_ = std::thread([this] { Run(); });
}

void Poller::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // stopping_ is set first: when the interrupted GetUpdates returns an error, Run must already see
  // the flag, or it would log a failed poll and pause.
  client_->Interrupt();
  changed_.notify_all();
}

std::int64_t Poller::offset() const {
  std::lock_guard lock(mutex_);
  return offset_;
}

std::optional<Update> Poller::Next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !queue_.empty() || finished_; });
  return TakeLocked();
}

std::optional<Update> Poller::Next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return !queue_.empty() || finished_; });
  return TakeLocked();
}

std::optional<Update> Poller::TakeLocked() {
  if (queue_.empty()) return std::nullopt;
  Update update = std::move(queue_.front());
  queue_.pop_front();
  changed_.notify_all();
  return update;
}

std::optional<common::Error> Poller::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::chrono::seconds Poller::AfterFailure(const common::Error& error) {
  using std::chrono::seconds;
  if (error.http_status == 409) {
    auto now = std::chrono::steady_clock::now();
    if (!conflict_logged_ || now - *conflict_logged_ >= std::chrono::minutes(1)) {
      conflict_logged_ = now;
      // The operator's guide quotes this line.
      common::Log("getUpdates is refused with 409 Conflict (" + error.text +
                      "): another copy of this bot polls with the same token, or a webhook is "
                      "set. Stop the other copy, or remove the webhook (deleteWebhook); this "
                      "one goes on polling",
                  common::Priority::kError);
    }
    // With the default pauses, 409s in a row wait 3, 6, 12, 24 and then 30 seconds, as 48 is cut
    // to conflict_max.
    conflict_pause_ = conflict_pause_ == seconds(0)
                          ? pauses_.retry
                          : std::min(conflict_pause_ * 2, pauses_.conflict_max);
    return conflict_pause_;
  }
  // Another kind of failure ends the run of 409s, so the next 409 starts at pauses_.retry again
  // and is logged at once.
  conflict_pause_ = seconds(0);
  conflict_logged_.reset();
  common::Log(error.text, common::Priority::kWarning);
  // The operator's guide quotes this line.
  common::Log(
      "Failed to get updates, retrying in " + std::to_string(pauses_.retry.count()) + " seconds...",
      common::Priority::kWarning);
  // Telegram may ask for a longer pause (HTTP 429); honour it.
  return std::max(pauses_.retry, seconds(client_->last_retry_after()));
}

bool Poller::finished() const {
  std::lock_guard lock(mutex_);
  return finished_ && queue_.empty();
}

bool Poller::polling() const {
  std::lock_guard lock(mutex_);
  return polling_;
}

void Poller::Confirm(std::int64_t update_id) {
  std::lock_guard lock(mutex_);
  // After update 41 the offset is 42. The latest call sets it, so updates have to be confirmed in
  // delivery order.
  offset_ = update_id + 1;
  if (unconfirmed_ > 0) --unconfirmed_;
  changed_.notify_all();
}

void Poller::Run() {
  for (;;) {
    std::optional<std::int64_t> offset;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || unconfirmed_ == 0; });
      if (stopping_) break;
      // 0 means that nothing was confirmed yet; the poll then goes out without an offset.
      if (offset_ != 0) offset = offset_;
      polling_ = true;
    }
    auto updates = client_->GetUpdates(offset, timeout_seconds_);
    if (!updates) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        // A revoked token: no poll will be served again.
        if (updates.error().http_status == 401) {
          refused_ = updates.error();
          break;
        }
      }
      auto pause = AfterFailure(updates.error());
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, pause, [&] { return stopping_; });
      continue;
    }
    if (conflict_pause_.count() != 0) {
      common::Log("getUpdates is served again: the other copy stopped polling");
      conflict_pause_ = std::chrono::seconds(0);
      conflict_logged_.reset();
    }
    for (auto& update : *updates) {
      std::unique_lock lock(mutex_);
      // Telegram sends at most a queue's worth; another server's larger
      // batch waits for room.
      changed_.wait(lock, [&] { return queue_.size() < kQueueSize; });
      queue_.push_back(std::move(update));
      ++unconfirmed_;
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

}  // namespace telegram
