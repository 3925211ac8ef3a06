#include "bot/service_manager.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

namespace bot {

ServiceManager ServiceManager::FromEnvironment() {
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(/*unset_environment=*/0, &usec) > 0 && usec > 0) {
    return ServiceManager(std::chrono::microseconds(usec));
  }
  return ServiceManager(std::nullopt);
}

void ServiceManager::Ready() {
  if (ready_) return;
  ready_ = true;
  (void)sd_notify(/*unset_environment=*/0, "READY=1");
}

void ServiceManager::Feed() {
  // Until the bot is ready systemd's start time-out guards it, not the watchdog.
  if (!watchdog_ || !ready_) return;
  auto now = Clock::now();
  if (fed_ && now - *fed_ < *watchdog_ / 4) return;
  fed_ = now;
  (void)sd_notify(/*unset_environment=*/0, "WATCHDOG=1");
}

void ServiceManager::Stopping() { (void)sd_notify(/*unset_environment=*/0, "STOPPING=1"); }

std::chrono::milliseconds ServiceManager::wake_interval() const {
  // Without a watchdog the loop still comes round now and then; it costs a
  // wake-up, nothing more.
  if (!watchdog_) return std::chrono::seconds(5);
  return std::max(std::chrono::milliseconds(10),
                  std::chrono::duration_cast<std::chrono::milliseconds>(*watchdog_ / 4));
}

}  // namespace bot
