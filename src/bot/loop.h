#pragma once

#include "telegram/client.h"
#include "telegram/types.h"

namespace bot {

// Handles one update to the end: the registration gate and routing for a
// message, the answer and routing for a button press; other kinds are dropped.
// Nothing a route throws escapes: it is logged and the loop goes on.
void HandleUpdate(const telegram::Update& update, telegram::Client& bot);

}  // namespace bot
