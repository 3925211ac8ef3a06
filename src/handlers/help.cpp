#include "handlers/help.h"

#include "common/log.h"
#include "db/users.h"
#include "handlers/menu.h"
#include "handlers/vocabulary.h"

namespace handlers {

void ShowHelp(const Request& request, telegram::Client& bot) {
  // Whatever dialogue the teacher was in is left, so the next text is not
  // taken as its answer.
  if (auto set = db::SetStageByUserID(request.user, std::string(vocab::kStageMain)); !set) {
    common::Log(set.error().text);
  }
  if (auto sent = bot.SendMessage(request.user, kHelpText, MainMenuKeyboard()); !sent) {
    common::Log(sent.error().text);
  }
}

}  // namespace handlers
