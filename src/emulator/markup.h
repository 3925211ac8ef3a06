#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "emulator/api_error.h"
#include "emulator/types.h"

namespace emulator {

// A reply_markup parameter read the way the Bot API reads it.
struct Markup {
  InlineKeyboard inline_keyboard;
  std::optional<ReplyKeyboard> keyboard;
  bool remove_keyboard = false;
  bool force_reply = false;
  // The inline keyboard as a sent Message carries it; null when there is none.
  nlohmann::json message_markup;
};

inline constexpr std::size_t kMaxCallbackDataBytes = 64;
inline constexpr std::size_t kMaxInlineButtons = 100;
inline constexpr std::size_t kMaxInlineRowButtons = 8;
// Bytes of the reply_markup parameter as it arrives.
inline constexpr std::size_t kMaxMarkupBytes = 10000;

// Structural faults (not JSON, not an object, a field of the wrong type, no
// known keyboard field) all give "can't parse reply keyboard markup JSON
// object"; the limits give their own errors. An inline keyboard of more than
// 100 buttons, a row of more than 8, or markup text over 10,000 bytes is
// "reply markup is too long".
std::expected<Markup, ApiError> ParseMarkup(std::string_view text);

}  // namespace emulator
