#include "bot/steps.h"

#include "db/users.h"
#include "handlers/menu.h"
#include "handlers/vocabulary.h"

namespace bot {

void ShowMainMenuStep(const handlers::Request& request, telegram::Client& bot) {
  (void)db::SetStageByUserID(request.user, std::string(handlers::vocab::kStageMain));
  (void)handlers::GoToMainMenu(request.user, bot);
}

}  // namespace bot
