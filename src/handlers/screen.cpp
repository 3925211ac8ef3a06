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

// The bytes of the reply_markup JSON of a keyboard: the empty keyboard's
// wrapper, each row's own bytes, and a comma between rows.
std::size_t EmptyMarkupBytes() {
  static const std::size_t bytes = telegram::EncodeMarkup(telegram::InlineKeyboard{}).size();
  return bytes;
}

std::size_t RowBytes(const std::vector<telegram::InlineButton>& row) {
  return telegram::EncodeMarkup(telegram::InlineKeyboard{row}).size() - EmptyMarkupBytes();
}

// Shortens the longest label of the row by half until the row alone fits in
// one message's markup.
std::vector<telegram::InlineButton> FitRow(std::vector<telegram::InlineButton> row) {
  while (EmptyMarkupBytes() + RowBytes(row) > kMaxMarkupBytes) {
    auto longest = std::max_element(row.begin(), row.end(), [](const auto& a, const auto& b) {
      return a.text.size() < b.text.size();
    });
    if (longest == row.end()) break;
    std::string half = common::Shorten(longest->text, common::Utf16Length(longest->text) / 2 + 1);
    if (half.size() >= longest->text.size()) break;  // nothing left to cut
    longest->text = std::move(half);
  }
  return row;
}

// The keyboard's rows, none wider than a row may be nor too heavy alone.
telegram::InlineKeyboard FitRows(const telegram::InlineKeyboard& keyboard) {
  telegram::InlineKeyboard rows;
  for (const auto& row : keyboard) {
    for (std::size_t start = 0; start < row.size(); start += kMaxRowButtons) {
      std::size_t end = std::min(row.size(), start + kMaxRowButtons);
      rows.push_back(FitRow({row.begin() + static_cast<std::ptrdiff_t>(start),
                             row.begin() + static_cast<std::ptrdiff_t>(end)}));
    }
    if (row.empty()) rows.emplace_back();
  }
  return rows;
}

// Consecutive rows grouped so that no group holds more than kMaxMessageButtons
// or more than kMaxMarkupBytes of markup.
std::vector<telegram::InlineKeyboard> GroupRows(const telegram::InlineKeyboard& keyboard) {
  std::vector<telegram::InlineKeyboard> groups;
  std::size_t buttons = 0;
  std::size_t bytes = 0;
  for (const auto& row : FitRows(keyboard)) {
    std::size_t row_bytes = RowBytes(row);
    bool full = groups.empty() || buttons + row.size() > kMaxMessageButtons ||
                bytes + 1 + row_bytes > kMaxMarkupBytes;
    if (full) {
      groups.emplace_back();
      buttons = 0;
      bytes = EmptyMarkupBytes() - 1;  // the first row has no comma before it
    }
    groups.back().push_back(row);
    buttons += row.size();
    bytes += 1 + row_bytes;
  }
  return groups;
}

std::size_t CountButtons(const telegram::InlineKeyboard& keyboard) {
  std::size_t buttons = 0;
  for (const auto& row : keyboard) buttons += row.size();
  return buttons;
}

bool KeyboardFits(const telegram::InlineKeyboard& keyboard) {
  if (CountButtons(keyboard) > kMaxMessageButtons) return false;
  for (const auto& row : keyboard) {
    if (row.size() > kMaxRowButtons) return false;
  }
  return keyboard.empty() || telegram::EncodeMarkup(keyboard).size() <= kMaxMarkupBytes;
}

}  // namespace

std::vector<ScreenPart> SplitScreen(std::string_view text,
                                    const telegram::InlineKeyboard& keyboard) {
  if (common::Utf16Length(text) <= kMaxMessageUnits && KeyboardFits(keyboard)) {
    return {ScreenPart{std::string(text), keyboard}};
  }
  std::vector<std::string> texts = SplitText(text);
  std::vector<telegram::InlineKeyboard> groups = GroupRows(keyboard);
  std::size_t count = std::max({texts.size(), groups.size(), std::size_t{1}});
  std::vector<ScreenPart> parts(count);
  for (std::size_t i = 0; i < count; ++i) {
    parts[i].text =
        i < texts.size() ? std::move(texts[i]) : std::string(English(Text::kContinuation));
  }
  // The last group goes with the last part, as the keyboard sat under the text.
  for (std::size_t i = 0; i < groups.size(); ++i) {
    parts[count - groups.size() + i].keyboard = std::move(groups[i]);
  }
  return parts;
}

telegram::InlineKeyboard RenderKeyboard(Language language, const InlineRows& rows) {
  telegram::InlineKeyboard keyboard;
  keyboard.reserve(rows.size());
  for (const auto& row : rows) {
    auto& out = keyboard.emplace_back();
    for (const auto& button : row) out.push_back({Render(language, button.label), button.data});
  }
  return keyboard;
}

RenderedReply RenderReply(Language language, const Reply& reply) {
  RenderedReply rendered{Render(language, reply.text), {}};
  if (const auto* rows = std::get_if<InlineRows>(&reply.keyboard)) {
    rendered.markup = RenderKeyboard(language, *rows);
  } else if (const auto* keys = std::get_if<ReplyKeys>(&reply.keyboard)) {
    telegram::ReplyKeyboard keyboard;
    for (const auto& row : keys->rows) {
      auto& out = keyboard.rows.emplace_back();
      for (const auto& key : row) out.push_back({Render(language, key.label), key.request_contact});
    }
    rendered.markup = std::move(keyboard);
  }
  return rendered;
}

}  // namespace handlers
