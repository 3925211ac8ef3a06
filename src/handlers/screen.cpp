#include "handlers/screen.h"

#include <algorithm>

#include "common/text.h"

namespace handlers {
namespace {

// Cuts one line that is too long for a message into pieces of at most
// kMaxMessageUnits, at code point boundaries.
std::vector<std::string_view> CutLine(std::string_view line) {
  std::vector<std::string_view> pieces;
  do {
    std::size_t bytes = common::Utf16Prefix(line, kMaxMessageUnits);
    pieces.push_back(line.substr(0, bytes));
    line.remove_prefix(bytes);
  } while (!line.empty());
  return pieces;
}

std::vector<std::string> SplitText(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  std::size_t current_units = 0;
  auto flush = [&] {
    if (!common::TrimSpace(current).empty()) parts.push_back(std::move(current));
    current.clear();
    current_units = 0;
  };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, end - start);
    start = end;
    std::size_t units = common::Utf16Length(line);
    if (current_units + units <= kMaxMessageUnits) {
      current.append(line);
      current_units += units;
      continue;
    }
    flush();
    if (units <= kMaxMessageUnits) {
      current.assign(line);
      current_units = units;
      continue;
    }
    auto pieces = CutLine(line);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      current.assign(pieces[i]);
      flush();
    }
    current.assign(pieces.back());
    current_units = common::Utf16Length(current);
  }
  flush();
  return parts;
}

// Consecutive rows grouped so that no group holds more than kMaxMessageButtons.
std::vector<telegram::InlineKeyboard> GroupRows(const telegram::InlineKeyboard& keyboard) {
  std::vector<telegram::InlineKeyboard> groups;
  std::size_t buttons = 0;
  for (const auto& row : keyboard) {
    if (groups.empty() || buttons + row.size() > kMaxMessageButtons) {
      groups.emplace_back();
      buttons = 0;
    }
    groups.back().push_back(row);
    buttons += row.size();
  }
  return groups;
}

std::size_t CountButtons(const telegram::InlineKeyboard& keyboard) {
  std::size_t buttons = 0;
  for (const auto& row : keyboard) buttons += row.size();
  return buttons;
}

}  // namespace

std::vector<ScreenPart> SplitScreen(std::string_view text,
                                    const telegram::InlineKeyboard& keyboard) {
  if (common::Utf16Length(text) <= kMaxMessageUnits &&
      CountButtons(keyboard) <= kMaxMessageButtons) {
    return {ScreenPart{std::string(text), keyboard}};
  }
  std::vector<std::string> texts = SplitText(text);
  std::vector<telegram::InlineKeyboard> groups = GroupRows(keyboard);
  std::size_t count = std::max({texts.size(), groups.size(), std::size_t{1}});
  std::vector<ScreenPart> parts(count);
  for (std::size_t i = 0; i < count; ++i) {
    parts[i].text = i < texts.size() ? std::move(texts[i]) : std::string(kContinuationText);
  }
  // The last group goes with the last part, as the keyboard sat under the text.
  for (std::size_t i = 0; i < groups.size(); ++i) {
    parts[count - groups.size() + i].keyboard = std::move(groups[i]);
  }
  return parts;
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
