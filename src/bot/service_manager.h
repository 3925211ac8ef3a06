#pragma once

#include <chrono>
#include <optional>

namespace bot {

// The bot as systemd's notify protocol shows it: ready once its first poll
// is sent, and alive while its update loop comes round. systemd restarts a
// bot whose loop stops feeding the watchdog for WatchdogSec=, which is set
// beyond the longest update the bot's own limits allow; so only a loop stuck
// past its limits is restarted. Outside systemd (no NOTIFY_SOCKET) nothing
// is sent.
class ServiceManager {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads the watchdog's interval systemd sets (WATCHDOG_USEC, for this
  // process only when WATCHDOG_PID names it).
  static ServiceManager FromEnvironment();

  // READY=1, the first time only.
  void Ready();
  // WATCHDOG=1, when a quarter of the interval passed since the last.
  void Feed();
  // STOPPING=1: the stop the service manager asked for has begun. Safe from
  // any thread: it touches nothing of this object.
  void Stopping();
  // How long the loop may wait for an update before it comes round to Feed.
  std::chrono::milliseconds wake_interval() const;

 private:
  explicit ServiceManager(std::optional<std::chrono::microseconds> watchdog)
      : watchdog_(watchdog) {}

  std::optional<std::chrono::microseconds> watchdog_;
  std::optional<Clock::time_point> fed_;
  bool ready_ = false;
};

}  // namespace bot
