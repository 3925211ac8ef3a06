/*
 * Builds the shared keyboards and the steps for registration, the main menu, the lists and help.
 * Each step only returns an Outcome; the executor commits its writes and stage first and then runs
 * the actions in order. The steps that leave a dialogue do so by setting the main stage, and
 * DialoguePrompt is the common way into one.
 */
#include "handlers/menu.h"

#include "db/users.h"
#include "handlers/failures.h"
#include "handlers/limits.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

InlineRows ReturnBack(std::string_view data) {
  return {{Button{{Text::kReturnBack}, std::string(data)}}};
}

}  // namespace

InlineRows CancelKeyboard() { return ReturnBack(vocab::kReturnToMainMenu); }
InlineRows ReturnToClassesKeyboard() { return ReturnBack(vocab::kReturnToClasses); }
InlineRows ReturnToTemplatesKeyboard() { return ReturnBack(vocab::kReturnToTemplates); }

ReplyKeys PhoneRequestKeyboard() { return {{{KeyButton{{Text::kSendPhoneNumber}, true}}}}; }

// The menu and the help text test the same head_teacher flag, so the extra row and the phrases
// about the school appear together.
ReplyKeys MainMenuKeyboard(const Request& request) {
  ReplyKeys keys{{{KeyButton{{Text::kMenuClasses}}},
                  {KeyButton{{Text::kMenuTemplates}}},
                  {KeyButton{{Text::kMenuHelp}}},
                  {KeyButton{{Text::kMenuMain}}}}};
  if (request.head_teacher) keys.rows.push_back({KeyButton{{Text::kMenuSchool}}});
  return keys;
}

Reply MainMenu(const Request& request) {
  Reply menu = Say(Text::kMainMenu, MainMenuKeyboard(request));
  if (request.head_teacher) menu.text.push_back({Text::kMainMenuSchool});
  return menu;
}

// The prompt's text is swapped before the prompt is moved into the Send, and its keyboard is left
// untouched, so someone without a row still has the way back.
Outcome DialoguePrompt(const Request& request, std::string_view stage, Reply prompt) {
  Outcome outcome{.stage = std::string(stage), .actions = {DeletePressed{kDeleteFailed}}};
  if (!request.registered) {
    outcome.actions.push_back(
        LogRefused("User with ID " + std::to_string(request.user) + " doesn't exist"));
    prompt.text = {{Text::kNotRegistered}};
  }
  outcome.actions.push_back(Send{std::move(prompt), kPromptSendFailed});
  // These actions replace the ones above when the stage was not stored. The prompt must not go out
  // then, since the answer to it would be read under the old stage; the deletion is repeated
  // because the first list is dropped.
  outcome.if_write_failed =
      std::vector<Action>{DeletePressed{kDeleteFailed},
                          Send{Say(Text::kTryAgainLater, CancelKeyboard()), kPromptSendFailed}};
  return outcome;
}

Outcome Unregistered(const Request& request, db::Reader) {
  // Whose contact it is gets checked before the allow-list, so a contact of somebody else ends in
  // an empty outcome whether or not its number is allowed.
  if (request.has_contact) {
    if (request.contact_user_id != request.user) return {};
    if (!request.contact_allowed) return {.actions = {Send{Say(Text::kNotAllowed)}}};
    // The menu goes out whatever became of the row; a failed insert is logged.
    return {.writes = {db::InsertUser(request.user, LanguageCode(request.language),
                                      WithoutNul(request.name))},
            .actions = {Send{MainMenu(request)}},
            .if_write_failed = std::vector<Action>{Send{MainMenu(request)}}};
  }
  // The apology is sent only when the request for the contact fails, and its own failure writes no
  // second line.
  return {
      .actions = {Send{.reply = Say(Text::kPhoneRequest, PhoneRequestKeyboard()),
                       .on_failure = kContactRequestSendFailed,
                       .if_failed = {Send{Say(Text::kSomethingWentWrong), SendFailed::Silent()}}}}};
}

// No if_write_failed is given, so the menu is sent even when the stage could not be stored, and
// that failure leaves no log line.
Outcome ShowMainMenu(const Request& request, db::Reader) {
  return {.stage = std::string(vocab::kStageMain),
          .actions = {Send{.reply = MainMenu(request), .on_failure = SendFailed::Silent()}},
          .write_failure_log = WriteFailed::Silent()};
}

// The list is named rather than built here, because the executor reads it after the writes.
Outcome ShowClasses(const Request&, db::Reader) {
  return {.stage = std::string(vocab::kStageMain),
          .actions = {Show{.screen = {Screen::Kind::kClasses}, .on_failure = kClassesFailed}},
          .write_failure_log = WriteFailed::Silent()};
}

Outcome ShowTemplates(const Request&, db::Reader) {
  // Unlike the class list, a template list that cannot be shown is followed by a message to the
  // teacher. The failure is logged with the default format, the bare error text.
  return {
      .stage = std::string(vocab::kStageMain),
      .actions = {Show{.screen = {Screen::Kind::kTemplates},
                       .if_failed = {Send{Say(Text::kTryAgainLaterBlank), SendFailed::Silent()}}}},
      .write_failure_log = WriteFailed::Silent()};
}

Outcome ShowHelp(const Request& request, db::Reader) {
  // Whatever dialogue the teacher was in is left, so the next text is not
  // taken as its answer. The teacher's own ID closes it: the operator needs
  // it to make a teacher a head teacher.
  Reply help = Say(Text::kHelp, MainMenuKeyboard(request));
  help.text.push_back({Text::kHelpClassFile});
  if (request.head_teacher) help.text.push_back({Text::kHelpSchool});
  help.text.push_back({Text::kYourTelegramId, {{"id", request.user}}});
  return {.stage = std::string(vocab::kStageMain), .actions = {Send{std::move(help)}}};
}

Outcome EditedInDialogue(const Request&, db::Reader) {
  return {.actions = {Send{Say(Text::kEditNotRead)}}};
}

// The deletion does not depend on the menu's arrival: the Send leaves stop_if_failed false, so the
// pressed message goes even if the menu fails.
Outcome ReturnToMainMenu(const Request& request, db::Reader) {
  return {.stage = std::string(vocab::kStageMain),
          .actions = {Send{MainMenu(request)}, DeletePressed{kDeleteFailed}},
          .write_failure_log = WriteFailed::Silent()};
}

}  // namespace handlers
