#include "handlers/menu.h"

#include <fmt/format.h>

#include "common/log.h"
#include "db/users.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

telegram::InlineKeyboard ReturnBack(std::string_view data) {
  return {{telegram::InlineButton{"Return back", std::string(data)}}};
}

}  // namespace

const telegram::InlineKeyboard CancelKeyboard = ReturnBack(vocab::kReturnToMainMenu);
const telegram::InlineKeyboard ReturnToClassesKeyboard = ReturnBack(vocab::kReturnToClasses);
const telegram::InlineKeyboard ReturnToTemplatesKeyboard = ReturnBack(vocab::kReturnToTemplates);

telegram::ReplyKeyboard PhoneRequestKeyboard() {
  return {{{telegram::KeyboardButton{"Send Phone Number", true}}}};
}

telegram::ReplyKeyboard MainMenuKeyboard() {
  return {{{telegram::KeyboardButton{std::string(kMenuClasses)}},
           {telegram::KeyboardButton{std::string(kMenuTemplates)}},
           {telegram::KeyboardButton{std::string(kMenuHelp)}},
           {telegram::KeyboardButton{std::string(kMenuMain)}}}};
}

common::Status SendPhoneNumberButton(std::int64_t chatID, telegram::Client& bot) {
  return bot.SendMessage(chatID, kPhoneRequestText, PhoneRequestKeyboard());
}

common::Status GoToMainMenu(std::int64_t chatID, const Context& ctx) {
  (void)db::SetStageByUserID(ctx.db, chatID, std::string(vocab::kStageMain));
  return ctx.bot.SendMessage(chatID, kMainMenuText, MainMenuKeyboard());
}

RegistrationResult RegisterUser(std::int64_t chatID, const Context& ctx) {
  RegistrationResult result;
  result.menu = GoToMainMenu(chatID, ctx);
  if (auto id = db::InsertUser(ctx.db, chatID); !id) result.insert = common::Fail(id.error());
  return result;
}

common::Status DeleteMessage(std::int64_t chatID, std::int64_t messageID, telegram::Client& bot) {
  return bot.DeleteMessage(chatID, messageID);
}

void DeletePressedMessage(const Request& request, telegram::Client& bot,
                          common::ErrorFormat failure_format) {
  if (!request.message_id) return;
  if (auto deleted = DeleteMessage(request.user, *request.message_id, bot); !deleted) {
    common::LogError(failure_format, deleted.error().text);
  }
}

void ReturnToMainMenu(const Request& request, const Context& ctx) {
  if (auto shown = GoToMainMenu(request.user, ctx); !shown) common::Log(shown.error().text);
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
}

}  // namespace handlers
