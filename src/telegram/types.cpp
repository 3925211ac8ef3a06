/*
 * Converts between Bot API JSON and the structs the bot works with, in both directions. Incoming,
 * a getUpdates body or its already parsed "result" ends in ParseUpdates, which runs ParseUpdate on
 * each element, and that in turn reads messages and button presses through small typed lookups.
 * These lookups turn an absent or mistyped member into an empty value, so one odd field doesn't
 * cost the rest of the batch. Outgoing, EncodeMarkup turns a keyboard variant into the text of a
 * request parameter. No state is kept between calls.
 */
#include "telegram/types.h"

#include <nlohmann/json.hpp>

#include "common/json.h"

namespace telegram {
namespace {

using nlohmann::json;

std::optional<std::int64_t> IntMember(const json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= INT64_MAX) {
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  return std::nullopt;
}

// Absent, mistyped and truly empty strings all come back as "", so callers cannot tell them apart.
std::string StringMember(const json& object, const char* name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer refers into object itself, so it is good only while that JSON value lives unchanged.
const json* ObjectMember(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

// "first_name last_name" of a user object; the last name is optional.
std::string NameOf(const json& from) {
  std::string name = StringMember(from, "first_name");
  std::string last = StringMember(from, "last_name");
  // The space goes in only between two present names: "Ann" without a last name stays "Ann", with
  // no trailing blank.
  if (!name.empty() && !last.empty()) name += ' ';
  return name + last;
}

Message ParseMessage(const json& object) {
  Message message;
  message.message_id = IntMember(object, "message_id").value_or(0);
  if (const json* chat = ObjectMember(object, "chat")) {
    message.chat_id = IntMember(*chat, "id").value_or(0);
    message.chat_type = StringMember(*chat, "type");
  }
  message.text = StringMember(object, "text");
  if (const json* contact = ObjectMember(object, "contact")) {
    message.contact =
        Contact{IntMember(*contact, "user_id"), StringMember(*contact, "phone_number")};
  }
  if (const json* document = ObjectMember(object, "document")) {
    message.document =
        SentDocument{StringMember(*document, "file_id"), StringMember(*document, "file_name"),
                     StringMember(*document, "mime_type"), IntMember(*document, "file_size")};
  }
  if (const json* from = ObjectMember(object, "from")) {
    message.language_code = StringMember(*from, "language_code");
    message.sender_name = NameOf(*from);
  }
  return message;
}

Update ParseUpdate(const json& object) {
  Update update;
  // An element without a usable id still becomes an update, with id 0.
  update.update_id = IntMember(object, "update_id").value_or(0);
  if (const json* message = ObjectMember(object, "message"))
    update.message = ParseMessage(*message);
  if (const json* edited = ObjectMember(object, "edited_message"))
    update.edited_message = ParseMessage(*edited);
  if (const json* query = ObjectMember(object, "callback_query")) {
    CallbackQuery callback;
    callback.id = StringMember(*query, "id");
    callback.data = StringMember(*query, "data");
    if (const json* from = ObjectMember(*query, "from")) {
      callback.from_id = IntMember(*from, "id").value_or(0);
      callback.language_code = StringMember(*from, "language_code");
      callback.sender_name = NameOf(*from);
    }
    if (const json* message = ObjectMember(*query, "message")) {
      // Left optional, unlike the ids that fall back to 0, so a press without a message stays
      // distinguishable.
      callback.message_id = IntMember(*message, "message_id");
    }
    update.callback_query = std::move(callback);
  }
  return update;
}

}  // namespace

std::string EncodeMarkup(const ReplyMarkup& markup) {
  // Members in the order Telegram documents them, so the bytes are stable.
  using ordered = nlohmann::ordered_json;
  ordered encoded;
  if (const auto* inline_keyboard = std::get_if<InlineKeyboard>(&markup)) {
    ordered rows = ordered::array();
    for (const auto& row : *inline_keyboard) {
      ordered buttons = ordered::array();
      for (const auto& button : row) {
        // A braced list whose items are all pairs starting with a string becomes a JSON object,
        // not a nested array.
        buttons.push_back({{"text", button.text}, {"callback_data", button.callback_data}});
      }
      rows.push_back(std::move(buttons));
    }
    encoded["inline_keyboard"] = std::move(rows);
  } else if (const auto* keyboard = std::get_if<ReplyKeyboard>(&markup)) {
    ordered rows = ordered::array();
    for (const auto& row : keyboard->rows) {
      ordered buttons = ordered::array();
      for (const auto& button : row) {
        ordered encoded_button = {{"text", button.text}};
        // Written only when set; a plain button is just {"text":"..."}.
        if (button.request_contact) encoded_button["request_contact"] = true;
        buttons.push_back(std::move(encoded_button));
      }
      rows.push_back(std::move(buttons));
    }
    encoded["keyboard"] = std::move(rows);
    encoded["resize_keyboard"] = true;
  } else {
    // No markup gives an empty string, while an inline keyboard without rows still gives
    // {"inline_keyboard":[]}.
    return {};
  }
  // A label cut inside a character must not make the whole markup unsendable.
  return common::json::Dump(encoded);
}

common::Result<std::vector<Update>> ParseUpdatesReply(std::string_view body) {
  // With exceptions off, broken JSON yields a discarded value, which has to be checked before any
  // lookup.
  auto doc = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) {
    return common::Fail(common::ErrorKind::kJson, "getUpdates: the reply is not a JSON object");
  }
  auto result = doc.find("result");
  // A null stands in for the absent member and fails the array check, so {"ok":true} ends in the
  // "no list of updates" error rather than an empty batch.
  if (result == doc.end()) return ParseUpdates(json());
  return ParseUpdates(*result);
}

common::Result<std::vector<Update>> ParseUpdates(const json& result) {
  if (!result.is_array()) {
    return common::Fail(common::ErrorKind::kJson, "getUpdates: the reply has no list of updates");
  }
  std::vector<Update> updates;
  updates.reserve(result.size());
  // Nothing is dropped or reordered: [5, {"update_id":7}] gives two updates, with ids 0 and 7.
  for (const auto& item : result) updates.push_back(ParseUpdate(item));
  return updates;
}

}  // namespace telegram
