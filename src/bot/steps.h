#pragma once

#include "handlers/request.h"
#include "telegram/client.h"

// The steps the update loop runs itself: the main-menu words and the start of
// a template use. Everything else lives with its screens in handlers.
namespace bot {

// "/start" and "🏡 Main Menu": back to "main" and the main menu; failures are silent.
void ShowMainMenuStep(const handlers::Request& request, telegram::Client& bot);

}  // namespace bot
