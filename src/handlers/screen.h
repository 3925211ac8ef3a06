#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "telegram/client.h"
#include "telegram/types.h"

namespace handlers {

// One message of a screen as it goes out.
struct ScreenPart {
  std::string text;
  telegram::InlineKeyboard keyboard;
};

// Splits a screen so that no message breaks Telegram's limits (4096 UTF-16
// code units of text, 100 inline buttons): text at line breaks, rows of the
// keyboard in order over the parts. A screen within the limits is one part.
std::vector<ScreenPart> SplitScreen(std::string_view text, const telegram::InlineKeyboard& keyboard);

// Sends a screen as one message, or as several when it is too big for one.
// Returns the first failure.
common::Status SendScreen(telegram::Client& bot, std::int64_t chat_id, std::string_view text,
                          const telegram::InlineKeyboard& keyboard);

}  // namespace handlers
