#pragma once

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "handlers/outcome.h"
#include "models/records.h"

namespace handlers {

// The template list: one line and one "Manage" button per template, below the
// "Add Template" button.
Reply TemplatesScreen(const std::vector<models::Template>& templates);

// The card's three buttons, built from the ID the card was asked for.
InlineRows TemplateCardKeyboard(std::int64_t templateID);

// The card of a stored template. Fails when the criteria are not a JSON array
// of strings, which includes a template whose criteria were never stored. A
// header shorter than grade, quarter and exam type shows the missing ones empty.
common::Result<Reply> TemplateCardScreen(const models::Template& tmpl, std::int64_t templateID);

}  // namespace handlers
