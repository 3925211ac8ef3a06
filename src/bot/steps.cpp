#include "bot/steps.h"

#include "common/log.h"
#include "db/users.h"
#include "handlers/class_screens.h"
#include "handlers/menu.h"
#include "handlers/template_use.h"
#include "handlers/template_screens.h"
#include "handlers/vocabulary.h"

namespace bot {
namespace {

// Ends in a blank, unlike the dialogues' reply of the same words.
constexpr std::string_view kTemplatesFailed = "Something went wrong. Please try again later. ";

}  // namespace

void ShowMainMenuStep(const handlers::Request& request, telegram::Client& bot) {
  (void)db::SetStageByUserID(request.user, std::string(handlers::vocab::kStageMain));
  (void)handlers::GoToMainMenu(request.user, bot);
}

void ShowClassesStep(const handlers::Request& request, telegram::Client& bot) {
  (void)db::SetStageByUserID(request.user, std::string(handlers::vocab::kStageMain));
  if (auto shown = handlers::ShowClasses(request.user, bot); !shown) {
    common::Logf("An error occured in Classes Query Method: {}", shown.error().text);
  }
}

void ShowTemplatesStep(const handlers::Request& request, telegram::Client& bot) {
  (void)db::SetStageByUserID(request.user, std::string(handlers::vocab::kStageMain));
  if (auto shown = handlers::ShowTemplates(request.user, bot); !shown) {
    common::Log(shown.error().text);
    (void)bot.SendMessage(request.user, kTemplatesFailed);
  }
}

void UseTemplateStep(const handlers::Request& request, telegram::Client& bot) {
  handlers::DeletePressedMessage(request, bot, "Something went wrong. Couldn't delete a message {}");
  auto used = handlers::UseTemplate(bot, *request.update);
  if (used) return;
  common::Log(used.error().text);
  if (auto sent = bot.SendMessage(request.user, "Something went wrong. Please try again later."); !sent) {
    common::Logf("An error occured while sending a message: {}", sent.error().text);
  }
  (void)db::SetStageByUserID(request.user, std::string(handlers::vocab::kStageMain));
}

void ChooseClassStep(const handlers::Request& request, telegram::Client& bot) {
  if (auto chosen = handlers::UseTemplateClassIDHandler(request.stage, bot, *request.update); !chosen) {
    common::Log(chosen.error().text);
  }
}

void EnterScoresStep(const handlers::Request& request, telegram::Client& bot) {
  if (auto entered = handlers::AddScoresToStudentTemplateHandler(request.stage, bot, *request.update);
      !entered) {
    common::Log(entered.error().text);
  }
}

}  // namespace bot
