#pragma once

#include "handlers/request.h"
#include "telegram/client.h"

// The steps the update loop runs itself: the main-menu words and the start of
// a template use. Everything else lives with its screens in handlers.
namespace bot {

// "/start" and "🏡 Main Menu": back to "main" and the main menu; failures are silent.
void ShowMainMenuStep(const handlers::Request& request, const handlers::Context& ctx);

// "📚 Classes": back to "main" and the class list; a failure is logged.
void ShowClassesStep(const handlers::Request& request, const handlers::Context& ctx);

// "📐 Templates": back to "main" and the template list; a failure is logged
// and answered.
void ShowTemplatesStep(const handlers::Request& request, const handlers::Context& ctx);

// "Use template " + ID: the card goes and the class choice comes; a failure
// brings the teacher back to "main".
void UseTemplateStep(const handlers::Request& request, const handlers::Context& ctx);

}  // namespace bot
