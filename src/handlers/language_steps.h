#pragma once

#include "db/reader.h"
#include "handlers/outcome.h"
#include "handlers/request.h"

// The teacher's choice of language: /language shows the three languages, a
// press stores the choice and speaks it at once.
namespace handlers {

// "/language": the buttons, each named in its own language. The stage stays,
// so a dialogue goes on after the choice.
Outcome ShowLanguageChoice(const Request& request, db::Reader db);
// A language's button: stored with the teacher, then the main-menu keyboard
// in it and, inside a dialogue, the awaited prompt asked again in it.
Outcome ChooseLanguage(const Request& request, db::Reader db);

// The prompt a dialogue's stage awaits, asked again; none for a stage without
// a prompt of its own.
std::vector<Action> PromptAgain(const Request& request, db::Reader db);

}  // namespace handlers
