#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace common {

// A stop request (SIGTERM, SIGINT) that waiting code can see at once: the one
// thread that takes the signal raises it, and every pause taken through
// WaitFor ends early. main owns it and hands it to whoever pauses.
class StopSignal {
 public:
  using Clock = std::chrono::steady_clock;

  void Raise() {
    {
      std::lock_guard lock(mutex_);
      if (!raised_at_) raised_at_ = Clock::now();
    }
    changed_.notify_all();
  }

  bool raised() const {
    std::lock_guard lock(mutex_);
    return raised_at_.has_value();
  }

  // When the stop was asked for; nothing before.
  std::optional<Clock::time_point> raised_at() const {
    std::lock_guard lock(mutex_);
    return raised_at_;
  }

  // Pauses for up to pause; true when the stop was asked for (before or during).
  bool WaitFor(std::chrono::milliseconds pause) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, pause, [&] { return raised_at_.has_value(); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<Clock::time_point> raised_at_;
};

}  // namespace common
