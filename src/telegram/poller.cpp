#include "telegram/poller.h"

#include <chrono>

#include "common/log.h"

namespace telegram {

Poller::Poller(std::unique_ptr<Client> client, int timeout_seconds)
    : client_(std::move(client)), timeout_seconds_(timeout_seconds) {}

Poller::~Poller() {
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
      if (offset_ != 0) offset = offset_;
      polling_ = true;
    }
    auto updates = client_->GetUpdates(offset, timeout_seconds_);
    if (!updates) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
      }
      common::Log(updates.error().text, common::Priority::kWarning);
      // The operator's guide quotes this line.
      common::Log("Failed to get updates, retrying in 3 seconds...", common::Priority::kWarning);
      // Telegram may ask for a longer pause (HTTP 429); honour it.
      auto pause = std::chrono::seconds(std::max(3, client_->last_retry_after()));
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, pause, [&] { return stopping_; });
      continue;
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
