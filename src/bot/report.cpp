/*
 * Turns a step's reply into one or more Telegram messages, masking secrets in the rendered text
 * before any of it is split or sent.
 */
#include "bot/report.h"

#include "common/text.h"
#include "handlers/screen.h"

namespace bot {

common::Status SendReply(telegram::Client& bot, std::int64_t chat, handlers::Language language,
                         const handlers::Reply& reply) {
  auto rendered = handlers::RenderReply(language, reply);
  // A reply may quote an error's words; the token never leaves the process.
  rendered.text = common::MaskSecrets(std::move(rendered.text));
  if (const auto* rows = std::get_if<telegram::InlineKeyboard>(&rendered.markup)) {
    for (const auto& part : handlers::SplitScreen(rendered.text, *rows)) {
      telegram::ReplyMarkup markup;
      if (!part.keyboard.empty()) markup = part.keyboard;
      // Parts go out in order and the first failure ends the sending, so an error can come back
      // after earlier parts have reached the chat.
      RETURN_IF_ERROR(bot.SendMessage(chat, part.text, markup));
    }
    return {};
  }
  if (std::holds_alternative<std::monostate>(rendered.markup)) {
    for (const auto& part : handlers::SplitScreen(rendered.text, {})) {
      RETURN_IF_ERROR(bot.SendMessage(chat, part.text));
    }
    return {};
  }
  return bot.SendMessage(chat, rendered.text, rendered.markup);
}

}  // namespace bot
