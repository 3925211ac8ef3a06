#pragma once

#include "handlers/failures.h"
#include "handlers/outcome.h"
#include "handlers/request.h"

// Registration, the main menu and the shared keyboards.
namespace handlers {

// The three one-button "Return back" keyboards.
InlineRows CancelKeyboard();
InlineRows ReturnToClassesKeyboard();
InlineRows ReturnToTemplatesKeyboard();

ReplyKeys PhoneRequestKeyboard();
// The main menu's four rows, and for a head teacher a fifth: "🏫 School".
ReplyKeys MainMenuKeyboard(const Request& request);

// The main menu with its keyboard.
Reply MainMenu(const Request& request);

// A button that opens a dialogue: the pressed screen goes, the stage moves to
// the dialogue's, and the prompt comes with its keyboard back to the list;
// someone not registered is told so instead, above the same keyboard. Failed
// sends are logged as kPromptSendFailed.
Outcome DialoguePrompt(const Request& request, std::string_view stage, Reply prompt);

// A message from someone not registered: their own shared contact registers
// them and shows the main menu, unless its number is not on the allow-list
// (one polite refusal, nothing stored); someone else's contact gets nothing
// (it proves no number of theirs); anything else asks for the contact. The
// profile's name is stored without NULs.
Outcome Unregistered(const Request& request, db::Reader db);

// "/start" and "🏡 Main Menu": back to "main" and the main menu.
Outcome ShowMainMenu(const Request& request, db::Reader db);
// "📚 Classes" and "📐 Templates": back to "main" and the list.
Outcome ShowClasses(const Request& request, db::Reader db);
Outcome ShowTemplates(const Request& request, db::Reader db);
// "❓ Help", in any stage: back to "main", then the instructions (for a head
// teacher with the school's summary too), and the teacher's Telegram ID.
Outcome ShowHelp(const Request& request, db::Reader db);
// An edited message in a dialogue that awaits typed text: edits are not
// read, so the teacher is asked to send the text again as a new message.
// The stage stays, and nothing is stored.
Outcome EditedInDialogue(const Request& request, db::Reader db);
// "Return to the main menu.": the main menu first, then the pressed message goes.
Outcome ReturnToMainMenu(const Request& request, db::Reader db);

}  // namespace handlers
