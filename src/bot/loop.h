#pragma once

#include <chrono>
#include <cstdint>

#include "common/stop.h"
#include "db/lock.h"
#include "handlers/request.h"
#include "telegram/client.h"
#include "telegram/poller.h"
#include "telegram/types.h"

namespace bot {

// What keeps the loop to its own bot and its own time.
struct LoopGuards {
  std::int64_t bot_id;  // whose record of taken updates the loop keeps
  db::BotLock& lock;    // held before each update is taken
  const common::StopSignal& stop;
  std::chrono::seconds stop_budget;  // how long updates fetched before a stop are still handled
};

// The update loop: takes the updates the poller delivers one at a time until
// it stops, each handled to the end (the registration gate and routing for a
// message in a private chat, the answer and routing for a button press; other
// updates are dropped, and nothing a route throws ends the loop). A message or
// a button press is recorded as taken in the database (the bot's own record)
// before it is handled, so that one a previous run took already (Telegram
// delivers it again when that run ended before confirming it) is skipped,
// never applied twice. An update is confirmed to the poller once taken; a
// message whose registration test or taking fails on the database ends the
// process unconfirmed, to be handled after the restart, and so does losing
// the bot's lock to another process.
//
// After a stop was asked for, the update in hand is finished and the ones
// already fetched are handled while the stop budget lasts; the rest stay
// unconfirmed for the next start.
void Run(telegram::Poller& poller, const handlers::Context& ctx, const LoopGuards& guards);

}  // namespace bot
