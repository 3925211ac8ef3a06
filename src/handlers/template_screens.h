#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "handlers/request.h"
#include "handlers/screen.h"
#include "models/records.h"
#include "telegram/client.h"
#include "telegram/types.h"

namespace handlers {

inline constexpr std::string_view kTemplatesHeader = "-- Your templates -- \n\n";
inline constexpr std::string_view kNoTemplates = "\t\tYou don't have templates.";
inline constexpr std::string_view kTemplateHeader = "-- Your template -- \n\n";

// The template list: one line and one "Manage" button per template, below the
// "Add Template" button.
ScreenPart TemplatesScreen(const std::vector<models::Template>& templates);

// The card's three buttons, built from the ID the card was asked for.
telegram::InlineKeyboard TemplateCardKeyboard(std::int64_t templateID);

// The card of a stored template. Fails when the criteria are not a JSON array
// of strings, which includes a template whose criteria were never stored. A
// header shorter than grade, quarter and exam type shows the missing ones empty.
common::Result<ScreenPart> TemplateCardScreen(const models::Template& tmpl,
                                              std::int64_t templateID);

// Screens: they send one screen, log nothing and leave the stage alone.
common::Status ShowTemplates(std::int64_t chatID, const Context& ctx);
common::Status ShowTemplate(std::int64_t chatID, const Context& ctx, std::int64_t templateID);

}  // namespace handlers
