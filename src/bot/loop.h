#pragma once

#include "handlers/request.h"
#include "telegram/client.h"
#include "telegram/poller.h"
#include "telegram/types.h"

namespace bot {

// Handles one update to the end: the registration gate and routing for a
// message, the answer and routing for a button press; other kinds are dropped.
// Nothing a route throws escapes: it is logged and the loop goes on.
void HandleUpdate(const telegram::Update& update, const handlers::Context& ctx);

// The update loop: takes the updates the poller delivers one at a time until
// it stops. A message or a button press is recorded as taken in the database
// before it is handled, so that one a previous run took already (Telegram
// delivers it again when that run ended before confirming it) is skipped,
// never applied twice. An update is confirmed to the poller once taken; a
// message whose taking cannot be recorded ends the process unconfirmed, to be
// handled after the restart.
void Run(telegram::Poller& poller, const handlers::Context& ctx);

}  // namespace bot
