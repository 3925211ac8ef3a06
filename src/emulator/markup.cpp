/*
 * Turns the text of a reply_markup parameter into a Markup value or an API error. ParseMarkup
 * checks size and JSON, picks the kind of keyboard by the first known field in a fixed order, and
 * hands the rows to ParseInline or ParseReply. An inline keyboard is built twice in one pass, as
 * buttons to inspect and as the JSON a sent message shows. The first fault ends the parse, and no
 * partial keyboard is returned.
 */
#include "emulator/markup.h"

namespace emulator {
namespace {

using nlohmann::json;

bool IsArrayOfArrays(const json& value) {
  if (!value.is_array()) return false;
  for (const auto& row : value) {
    if (!row.is_array()) return false;
  }
  return true;
}

// The keyboard and message_rows grow in step, button by button. Use message_rows only after
// success: an error can leave it partly filled.
std::expected<InlineKeyboard, ApiError> ParseInline(const json& rows, json& message_rows) {
  if (!IsArrayOfArrays(rows)) return std::unexpected(errors::BadMarkup());
  InlineKeyboard keyboard;
  std::size_t count = 0;
  message_rows = json::array();
  for (const auto& row : rows) {
    // The row is measured before its buttons are read, so nine malformed buttons give the length
    // error.
    if (row.size() > kMaxInlineRowButtons) return std::unexpected(errors::MarkupTooLong());
    auto& parsed_row = keyboard.emplace_back();
    json message_row = json::array();
    for (const auto& button : row) {
      if (!button.is_object() || !button.contains("text") || !button["text"].is_string()) {
        return std::unexpected(errors::BadMarkup());
      }
      InlineButton parsed{button["text"].get<std::string>(), {}, {}};
      json shown = {{"text", parsed.text}};
      bool has_action = false;
      if (auto it = button.find("callback_data"); it != button.end()) {
        if (!it->is_string()) return std::unexpected(errors::BadMarkup());
        parsed.callback_data = it->get<std::string>();
        // The limit counts bytes: 64 ASCII letters fit, while 33 two-byte letters make 66 bytes
        // and are refused.
        if (parsed.callback_data.empty() || parsed.callback_data.size() > kMaxCallbackDataBytes) {
          return std::unexpected(errors::ButtonDataInvalid());
        }
        shown["callback_data"] = parsed.callback_data;
        has_action = true;
      }
      if (auto it = button.find("url"); it != button.end()) {
        if (!it->is_string()) return std::unexpected(errors::BadMarkup());
        parsed.url = it->get<std::string>();
        shown["url"] = parsed.url;
        has_action = true;
      }
      // These actions are copied unchecked into the message JSON; the parsed button keeps no trace
      // of them.
      for (const char* other : {"switch_inline_query", "switch_inline_query_current_chat",
                                "login_url", "web_app", "callback_game", "pay"}) {
        if (button.contains(other)) {
          shown[other] = button[other];
          has_action = true;
        }
      }
      if (!has_action) return std::unexpected(errors::TextButtonInInlineKeyboard());
      // The count runs across rows: twelve rows of 8 make 96, so a thirteenth may add only 4.
      if (++count > kMaxInlineButtons) return std::unexpected(errors::MarkupTooLong());
      parsed_row.push_back(std::move(parsed));
      message_row.push_back(std::move(shown));
    }
    message_rows.push_back(std::move(message_row));
  }
  return keyboard;
}

std::expected<ReplyKeyboard, ApiError> ParseReply(const json& rows) {
  if (!IsArrayOfArrays(rows)) return std::unexpected(errors::BadMarkup());
  ReplyKeyboard keyboard;
  for (const auto& row : rows) {
    auto& parsed_row = keyboard.emplace_back();
    for (const auto& button : row) {
      if (button.is_string()) {
        parsed_row.push_back({button.get<std::string>(), false, false});
        continue;
      }
      if (!button.is_object() || !button.contains("text") || !button["text"].is_string()) {
        return std::unexpected(errors::BadMarkup());
      }
      ReplyButton parsed{button["text"].get<std::string>(), false, false};
      // The flags point into parsed, so it must not be moved until this loop ends.
      for (auto [field, flag] : {std::pair{"request_contact", &parsed.request_contact},
                                 std::pair{"request_location", &parsed.request_location}}) {
        if (auto it = button.find(field); it != button.end()) {
          if (!it->is_boolean()) return std::unexpected(errors::BadMarkup());
          *flag = it->get<bool>();
        }
      }
      parsed_row.push_back(std::move(parsed));
    }
  }
  return keyboard;
}

}  // namespace

std::expected<Markup, ApiError> ParseMarkup(std::string_view text) {
  if (text.size() > kMaxMarkupBytes) return std::unexpected(errors::MarkupTooLong());
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::unexpected(errors::BadMarkup());
  Markup markup;
  if (auto it = value.find("inline_keyboard"); it != value.end()) {
    json rows;
    auto keyboard = ParseInline(*it, rows);
    if (!keyboard) return std::unexpected(keyboard.error());
    markup.inline_keyboard = std::move(*keyboard);
    // An empty list is valid but leaves message_markup null, so the message gets no reply_markup;
    // [[]] counts as one row and is kept.
    if (!markup.inline_keyboard.empty()) markup.message_markup = {{"inline_keyboard", rows}};
    return markup;
  }
  if (auto it = value.find("keyboard"); it != value.end()) {
    auto keyboard = ParseReply(*it);
    if (!keyboard) return std::unexpected(keyboard.error());
    markup.keyboard = std::move(*keyboard);
    return markup;
  }
  // A value that is not a boolean falls through to the next field and can end as bad markup, while
  // false is accepted and changes nothing.
  if (auto it = value.find("remove_keyboard"); it != value.end() && it->is_boolean()) {
    markup.remove_keyboard = it->get<bool>();
    return markup;
  }
  if (auto it = value.find("force_reply"); it != value.end() && it->is_boolean()) {
    markup.force_reply = it->get<bool>();
    return markup;
  }
  return std::unexpected(errors::BadMarkup());
}

}  // namespace emulator
