/*
 * Renders recorded Bot API calls as plain strings. For a sendMessage call, Transcript has
 * InlineRows decode the markup and SendLine format the result. A test that builds its expected
 * lines with SendLine therefore gets the same layout.
 */
#include "support/transcript.h"

#include "emulator/markup.h"

namespace testsupport {

std::string SendLine(const std::string& text, const Buttons& rows) {
  std::string line = "send: " + text;
  for (const auto& row : rows) {
    line += " {";
    // Rows {A, a}, {B, b} and then {C, c} under the text Hi give "send: Hi {A -> a | B -> b} {C ->
    // c}".
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += " | ";
      line += row[i].first + " -> " + row[i].second;
    }
    line += "}";
  }
  return line;
}

std::optional<Buttons> InlineRows(const std::string& markup) {
  Buttons rows;
  if (markup.empty()) return rows;
  auto parsed = emulator::ParseMarkup(markup);
  // Markup that does not parse and a reply keyboard both end as nullopt, which differs from the
  // empty rows of a message without markup.
  if (!parsed || parsed->keyboard) return std::nullopt;
  for (const auto& row : parsed->inline_keyboard) {
    auto& out = rows.emplace_back();
    for (const auto& button : row) out.emplace_back(button.text, button.callback_data);
  }
  return rows;
}

std::vector<std::string> Transcript(const std::vector<emulator::Call>& calls,
                                    std::int64_t pressed) {
  std::vector<std::string> lines;
  for (const auto& call : calls) {
    std::string line;
    if (call.method == "sendMessage") {
      auto rows = InlineRows(call.param("reply_markup"));
      // The note is stored first and appended after SendLine's text below, where missing rows
      // count as none.
      if (!rows) line = " <not an inline keyboard: " + call.param("reply_markup") + ">";
      line = SendLine(call.param("text"), rows.value_or(Buttons{})) + line;
      if (!call.param("parse_mode").empty()) {
        line += " <parse_mode " + call.param("parse_mode") + ">";
      }
    } else if (call.method == "deleteMessage") {
      line = pressed != 0 && call.param("message_id") == std::to_string(pressed)
                 ? "delete: the pressed message"
                 : "delete: message " + call.param("message_id");
    } else if (call.method == "answerCallbackQuery") {
      line = "answer: " + call.param("text");
    } else {
      line = call.method;
    }
    if (!call.ok()) line += " <refused with " + std::to_string(call.status) + ">";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace testsupport
