#pragma once

#include "bot/executor.h"
#include "telegram/poller.h"

namespace bot {

// The update loop: takes the updates the poller delivers one at a time until
// it stops, each handled to the end: the registration gate and routing for a
// message in a private chat, the answer and routing for a button press; other
// updates are dropped, and nothing a step throws ends the loop. Each update is
// recorded as taken in the same transaction as what it writes, so that one a
// previous run took already (Telegram delivers it again when that run ended
// before confirming it) is skipped, never applied twice. A message met by a
// database that cannot be reached ends the process unconfirmed, to be handled
// after the restart.
void Run(telegram::Poller& poller, const Context& ctx);

}  // namespace bot
