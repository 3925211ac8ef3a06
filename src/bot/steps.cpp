/*
 * Runs the main-menu words and the start of a template use. The three menu steps first write the
 * main stage, which takes the teacher out of any dialogue, and then show their screen even if that
 * write failed. The template step instead leaves the stage to UseTemplate and writes the main one
 * only after a failure.
 */
#include "bot/steps.h"

#include "common/log.h"
#include "db/users.h"
#include "handlers/class_screens.h"
#include "handlers/menu.h"
#include "handlers/template_screens.h"
#include "handlers/template_use.h"
#include "handlers/vocabulary.h"

namespace bot {
namespace {

// Ends in a blank, unlike the dialogues' reply of the same words.
constexpr std::string_view kTemplatesFailed = "Something went wrong. Please try again later. ";

}  // namespace

void ShowMainMenuStep(const handlers::Request& request, const handlers::Context& ctx) {
  (void)db::SetStageByUserID(ctx.db, request.user, std::string(handlers::vocab::kStageMain));
  (void)handlers::GoToMainMenu(request.user, ctx);
}

void ShowClassesStep(const handlers::Request& request, const handlers::Context& ctx) {
  (void)db::SetStageByUserID(ctx.db, request.user, std::string(handlers::vocab::kStageMain));
  if (auto shown = handlers::ShowClasses(request.user, ctx); !shown) {
    common::Logf("An error occured in Classes Query Method: {}", shown.error().text);
  }
}

void ShowTemplatesStep(const handlers::Request& request, const handlers::Context& ctx) {
  (void)db::SetStageByUserID(ctx.db, request.user, std::string(handlers::vocab::kStageMain));
  // The log gets the error's own text, the teacher just the fixed sentence.
  if (auto shown = handlers::ShowTemplates(request.user, ctx); !shown) {
    common::Log(shown.error().text);
    (void)ctx.bot.SendMessage(request.user, kTemplatesFailed);
  }
}

void UseTemplateStep(const handlers::Request& request, const handlers::Context& ctx) {
  // The card goes before the template is used, so it is not put back when the use then fails.
  handlers::DeletePressedMessage(request, ctx.bot, handlers::kCardDeleteFailedFormat);
  auto used = handlers::UseTemplate(request, ctx);
  if (used) return;
  common::Log(used.error().text);
  // A failed send is logged without returning, so the stage is still reset below.
  if (auto sent = ctx.bot.SendMessage(request.user, handlers::kTryAgainLater); !sent) {
    common::Logf("An error occured while sending a message: {}", sent.error().text);
  }
  (void)db::SetStageByUserID(ctx.db, request.user, std::string(handlers::vocab::kStageMain));
}

}  // namespace bot
