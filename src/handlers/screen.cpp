#include "handlers/screen.h"

namespace handlers {

std::vector<ScreenPart> SplitScreen(std::string_view text, const telegram::InlineKeyboard& keyboard) {
  return {ScreenPart{std::string(text), keyboard}};
}

common::Status SendScreen(telegram::Client& bot, std::int64_t chat_id, std::string_view text,
                          const telegram::InlineKeyboard& keyboard) {
  for (const auto& part : SplitScreen(text, keyboard)) {
    telegram::ReplyMarkup markup;
    if (!part.keyboard.empty()) markup = part.keyboard;
    if (auto sent = bot.SendMessage(chat_id, part.text, markup); !sent) return sent;
  }
  return {};
}

}  // namespace handlers
