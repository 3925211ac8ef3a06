#pragma once

#include <chrono>
#include <cstdint>

#include "bot/executor.h"
#include "bot/service_manager.h"
#include "common/stop.h"
#include "db/lock.h"
#include "telegram/poller.h"

namespace bot {

// What keeps the loop to its own bot and its own time.
struct LoopGuards {
  db::BotLock& lock;  // held before each update is taken
  const common::StopSignal& stop;
  std::chrono::seconds stop_budget;  // how long updates fetched before a stop are still handled
};

// The update loop: takes the updates the poller delivers one at a time until
// it stops, each handled to the end: for a message in a private chat and for
// a button press, the sender's row is read (a press is answered right after,
// before anything else is read or committed), the step its route names
// (RouteMessage, FindCallbackRoute) decides, and the executor carries its
// outcome out; other updates are dropped, and nothing a step throws ends the
// loop. Each update is
// recorded as taken (in the bot's own record) in the same transaction as what
// it writes, so that one a previous run took already (Telegram delivers it
// again when that run ended before confirming it) is skipped, never applied
// twice. A message met by a database that cannot be reached ends the process
// unconfirmed, to be handled after the restart, and so does losing the bot's
// lock to another process; a database role without the rights on the tables
// ends it with the status of a permanent failure (ExitStatusFor).
//
// After a stop was asked for, the update in hand is finished and the ones
// already fetched are handled while the stop budget lasts; the rest stay
// unconfirmed for the next start.
//
// The service manager hears that the bot is ready once the first poll is
// sent, and the loop feeds its watchdog between updates and, while none
// comes, at least every service.wake_interval().
void Run(telegram::Poller& poller, const Context& ctx, const LoopGuards& guards,
         ServiceManager& service);

}  // namespace bot
