// Splitting screens for Telegram. Small inputs are blown up into long texts
// (runs of a piece repeated) and large keyboards, and every split must keep
// each part within 4096 UTF-16 units, 100 buttons, 8 a row and 10,000 bytes
// of markup, keep the buttons in order under the text (a wider row cut into
// rows of 8, no other row split), never tear a UTF-8
// sequence of valid text, and keep the text: the parts in order give it back
// but for blank stretches that were dropped.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "common/text.h"
#include "handlers/screen.h"
#include "handlers/texts.h"

namespace {

using fuzz::Check;
using handlers::kMaxMessageButtons;
using handlers::kMaxMessageUnits;

// The text of a part that only carries rows.
const std::string_view kContinuationText = handlers::English(handlers::Text::kContinuation);

// Plain and wide characters, white space of several kinds, and bytes that
// are not UTF-8 (lone, overlong, an encoded surrogate, a cut-off sequence).
constexpr std::string_view kPieces[] = {
    "a",      "Writing 10", " ",    "\n",       "\t",           "é",        "€", "😀",
    "\u3000", "\u2028",     "\xFF", "\xC0\x80", "\xED\xA0\x80", "\xF0\x9F",
};

std::size_t Buttons(const telegram::InlineKeyboard& keyboard) {
  std::size_t count = 0;
  for (const auto& row : keyboard) count += row.size();
  return count;
}

bool RowsFit(const telegram::InlineKeyboard& keyboard) {
  for (const auto& row : keyboard) {
    if (row.size() > handlers::kMaxRowButtons) return false;
  }
  return keyboard.empty() || telegram::EncodeMarkup(keyboard).size() <= handlers::kMaxMarkupBytes;
}

// The keyboard as it must arrive: each row cut into rows of at most 8.
telegram::InlineKeyboard CutRows(const telegram::InlineKeyboard& keyboard) {
  telegram::InlineKeyboard rows;
  for (const auto& row : keyboard) {
    if (row.empty()) rows.emplace_back();
    for (std::size_t start = 0; start < row.size(); start += handlers::kMaxRowButtons) {
      std::size_t end = std::min(row.size(), start + handlers::kMaxRowButtons);
      rows.emplace_back(row.begin() + static_cast<std::ptrdiff_t>(start),
                        row.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return rows;
}

void CheckSplit(const std::string& text, const telegram::InlineKeyboard& keyboard) {
  auto parts = handlers::SplitScreen(text, keyboard);
  Check(!parts.empty(), "a screen has at least one part");
  if (common::Utf16Length(text) <= kMaxMessageUnits && Buttons(keyboard) <= kMaxMessageButtons &&
      RowsFit(keyboard)) {
    Check(parts.size() == 1 && parts[0].text == text && parts[0].keyboard == keyboard,
          "a screen within the limits goes unchanged");
    return;
  }
  bool valid_text = common::ToValidUtf8(text) == text;
  telegram::InlineKeyboard rows;
  bool keyboard_started = false;
  std::size_t searched = 0;
  bool continuation_started = false;
  for (const auto& part : parts) {
    Check(common::Utf16Length(part.text) <= kMaxMessageUnits, "a part's text fits a message");
    Check(Buttons(part.keyboard) <= kMaxMessageButtons, "a part holds at most 100 buttons");
    Check(RowsFit(part.keyboard),
          "a part's rows hold at most 8 buttons and 10,000 bytes of markup");
    Check(!common::TrimSpace(part.text).empty(), "every part has visible text");
    if (valid_text) Check(common::ToValidUtf8(part.text) == part.text, "no UTF-8 sequence is torn");
    Check(!keyboard_started || !part.keyboard.empty(), "the keyboard has no gap");
    keyboard_started = keyboard_started || !part.keyboard.empty();
    rows.insert(rows.end(), part.keyboard.begin(), part.keyboard.end());

    // The text parts come first, then parts that only carry rows. No piece
    // above makes up kContinuationText, so it marks exactly those parts.
    if (part.text == kContinuationText) {
      // A blank screen still needs visible text, even without rows.
      bool blank_alone = parts.size() == 1 && common::TrimSpace(text).empty();
      Check(!part.keyboard.empty() || blank_alone, "a continuation part carries rows");
      continuation_started = true;
      continue;
    }
    Check(!continuation_started, "continuation parts come last");
    std::size_t at = text.find(part.text, searched);
    Check(at != std::string::npos, "each part's text is the next stretch of the screen's text");
    Check(common::TrimSpace(std::string_view(text).substr(searched, at - searched)).empty(),
          "only blank stretches are dropped between parts");
    searched = at + part.text.size();
  }
  Check(common::TrimSpace(std::string_view(text).substr(searched)).empty(),
        "only a blank stretch is dropped at the end");
  Check(rows == CutRows(keyboard), "the buttons arrive whole and in order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::string text;
  std::size_t runs = provider.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < runs && provider.remaining_bytes() > 0; ++i) {
    auto piece = kPieces[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    auto times = provider.ConsumeIntegralInRange<std::size_t>(1, 1500);
    for (std::size_t t = 0; t < times; ++t) text += piece;
  }
  telegram::InlineKeyboard keyboard(provider.ConsumeIntegralInRange<std::size_t>(0, 40));
  for (std::size_t r = 0; r < keyboard.size(); ++r) {
    keyboard[r].resize(provider.ConsumeIntegralInRange<std::size_t>(0, 130));
    for (std::size_t b = 0; b < keyboard[r].size(); ++b) {
      keyboard[r][b] = {std::to_string(r) + "." + std::to_string(b), std::to_string(b)};
    }
  }
  CheckSplit(text, keyboard);
  return 0;
}
