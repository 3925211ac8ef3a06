#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/bot_api.h"

// What the bot did, as lines a test can compare whole: one line per Bot API
// call with everything the user would see of it.
namespace testsupport {

// Rows of inline buttons as (label, callback data).
using Buttons = std::vector<std::vector<std::pair<std::string, std::string>>>;

// "send: <text>" followed by " {label -> data | ...}" for each row.
std::string SendLine(const std::string& text, const Buttons& rows = {});

// The inline keyboard of a reply_markup parameter (none: no rows); nothing
// when it is something else.
std::optional<Buttons> InlineRows(const std::string& markup);

// One line per call: SendLine for sendMessage (with " <not an inline
// keyboard: ...>" or " <parse_mode ...>" when so), "delete: the pressed
// message" for the deletion of pressed, "delete: message <id>" for any other,
// "answer: <text>" for answerCallbackQuery, the method's name for the rest;
// " <refused with <status>>" added to a call that failed.
std::vector<std::string> Transcript(const std::vector<emulator::Call>& calls,
                                    std::int64_t pressed = 0);

}  // namespace testsupport
