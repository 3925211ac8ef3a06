#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"

namespace telegram {

struct InlineButton {
  std::string text;
  std::string callback_data;
  bool operator==(const InlineButton&) const = default;
};
using InlineKeyboard = std::vector<std::vector<InlineButton>>;

struct KeyboardButton {
  std::string text;
  bool request_contact = false;
  bool operator==(const KeyboardButton&) const = default;
};

// A reply keyboard under the input field; always sent with resize_keyboard.
struct ReplyKeyboard {
  std::vector<std::vector<KeyboardButton>> rows;
  bool operator==(const ReplyKeyboard&) const = default;
};

// No markup, an inline keyboard or a reply keyboard.
using ReplyMarkup = std::variant<std::monostate, InlineKeyboard, ReplyKeyboard>;

// The reply_markup parameter's JSON; empty for no markup.
std::string EncodeMarkup(const ReplyMarkup& markup);

struct Contact {
  std::optional<std::int64_t> user_id;
  std::string phone_number;  // personal data: compared, never logged
};

// A file the user sent as a document. file_size is optional in Telegram's
// replies (and may be wrong): a download counts its bytes as they come.
struct SentDocument {
  std::string file_id;
  std::string file_name;  // as the user's app named it; may be empty
  std::string mime_type;
  std::optional<std::int64_t> file_size;
};

// The fields of an incoming message the bot reads; absent fields stay empty.
struct Message {
  std::int64_t message_id = 0;
  std::int64_t chat_id = 0;
  std::string chat_type;  // "private", "group", "supergroup" or "channel"
  std::string text;
  std::optional<Contact> contact;
  std::optional<SentDocument> document;
  std::string language_code;  // the sender's app language ("ru", "kk-KZ"…); may be empty
  std::string sender_name;    // the sender's first and last name; personal data, never logged
};

struct CallbackQuery {
  std::string id;
  std::int64_t from_id = 0;
  std::string language_code;  // the presser's app language; may be empty
  std::string sender_name;    // the presser's first and last name, as for a message
  std::string data;
  std::optional<std::int64_t> message_id;  // absent for presses in inline mode
};

struct Update {
  std::int64_t update_id = 0;
  std::optional<Message> message;
  std::optional<Message> edited_message;  // a message of the user's, as edited
  std::optional<CallbackQuery> callback_query;
};

// Reads the result array of a getUpdates reply body ({"ok":true,"result":[...]}).
// Never throws: malformed bodies are errors, odd updates become updates with
// neither a message nor a callback query. The client parses the body itself
// and calls ParseUpdates; this entry point exists so the unit tests and the
// fuzz target can feed raw bodies to the same parsing.
common::Result<std::vector<Update>> ParseUpdatesReply(std::string_view body);
// The same, from the reply's "result" member already parsed.
common::Result<std::vector<Update>> ParseUpdates(const nlohmann::json& result);

}  // namespace telegram
