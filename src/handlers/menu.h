#pragma once

#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "common/log.h"
#include "handlers/request.h"
#include "telegram/client.h"
#include "telegram/types.h"

namespace handlers {

inline constexpr std::string_view kMainMenuText =
    "*Main Menu \n\n- Choose one of the options -\n\t\t1) Classes - to see your classes\n\t\t2) "
    "Templates - to see Excel templates\n\t\t3) Help - to see instructions.";
inline constexpr std::string_view kPhoneRequestText =
    "Please share your phone number to register to the bot.";
inline constexpr std::string_view kSomethingWentWrong = "Something went wrong. Please try again.";
inline constexpr std::string_view kTryAgainLater = "Something went wrong. Please try again later.";
inline constexpr std::string_view kNotRegistered =
    "You are not registered to this bot. Please enter /start to register to the bot.";

// Main-menu button texts.
inline constexpr std::string_view kMenuClasses = "📚 Classes";
inline constexpr std::string_view kMenuTemplates = "📐 Templates";
inline constexpr std::string_view kMenuHelp = "❓ Help";
inline constexpr std::string_view kMenuMain = "🏡 Main Menu";
inline constexpr std::string_view kStart = "/start";

// The three shared one-button "Return back" keyboards.
extern const telegram::InlineKeyboard CancelKeyboard;
extern const telegram::InlineKeyboard ReturnToClassesKeyboard;
extern const telegram::InlineKeyboard ReturnToTemplatesKeyboard;

telegram::ReplyKeyboard PhoneRequestKeyboard();
telegram::ReplyKeyboard MainMenuKeyboard();

common::Status SendPhoneNumberButton(std::int64_t chatID, telegram::Client& bot);
// Sets the stage to "main" (outcome ignored) and sends the main menu.
common::Status GoToMainMenu(std::int64_t chatID, const Context& ctx);

struct RegistrationResult {
  common::Status menu;
  common::Status insert;
};
// Shows the main menu, then inserts the user whatever the menu gave.
RegistrationResult RegisterUser(std::int64_t chatID, const Context& ctx);

common::Status DeleteMessage(std::int64_t chatID, std::int64_t messageID, telegram::Client& bot);

// Deletes the message that carried the pressed button, logging a failure with
// the given format. A press without a message (inline mode) has nothing to
// delete.
void DeletePressedMessage(const Request& request, telegram::Client& bot,
                          common::ErrorFormat failure_format);

inline constexpr std::string_view kDeleteFailedFormat =
    "An error occured while deleting a message: {}";
// What the template card's buttons log instead.
inline constexpr std::string_view kCardDeleteFailedFormat =
    "Something went wrong. Couldn't delete a message {}";

// "Return to the main menu.": the main menu first, then the pressed message goes.
void ReturnToMainMenu(const Request& request, const Context& ctx);

}  // namespace handlers
