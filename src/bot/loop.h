#pragma once

#include "handlers/request.h"
#include "telegram/client.h"
#include "telegram/poller.h"
#include "telegram/types.h"

namespace bot {

// The update loop: takes the updates the poller delivers one at a time until
// it stops, each handled to the end (the registration gate and routing for a
// message in a private chat, the answer and routing for a button press; other
// updates are dropped, and nothing a route throws ends the loop). A message or
// a button press is recorded as taken in the database
// before it is handled, so that one a previous run took already (Telegram
// delivers it again when that run ended before confirming it) is skipped,
// never applied twice. An update is confirmed to the poller once taken; a
// message whose taking cannot be recorded ends the process unconfirmed, to be
// handled after the restart.
void Run(telegram::Poller& poller, const handlers::Context& ctx);

}  // namespace bot
