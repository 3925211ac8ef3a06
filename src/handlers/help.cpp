#include "handlers/help.h"

#include "common/log.h"
#include "db/users.h"
#include "handlers/menu.h"
#include "handlers/vocabulary.h"

namespace handlers {

void ShowHelp(const Request& request, const Context& ctx) {
  // Whatever dialogue the teacher was in is left, so the next text is not
  // taken as its answer.
  if (auto set = db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageMain)); !set) {
    common::Log(set.error().text);
  }
  if (auto sent = ctx.bot.SendMessage(request.user, kHelpText, MainMenuKeyboard()); !sent) {
    common::Log(sent.error().text);
  }
}

}  // namespace handlers
