#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/outcome.h"
#include "telegram/types.h"

namespace handlers {

// Telegram's limits on one message: its text in UTF-16 code units, and the
// inline buttons of its keyboard, in all, per row, and as the bytes of the
// reply_markup JSON the client sends.
inline constexpr std::size_t kMaxMessageUnits = 4096;
inline constexpr std::size_t kMaxMessageButtons = 100;
inline constexpr std::size_t kMaxRowButtons = 8;
inline constexpr std::size_t kMaxMarkupBytes = 10000;

// One message of a screen as it goes out.
struct ScreenPart {
  std::string text;
  telegram::InlineKeyboard keyboard;
  bool operator==(const ScreenPart&) const = default;
};

// Splits a screen so that no message breaks Telegram's limits. A screen within
// the limits is one part, unchanged.
//
// Text: whole lines go into a part while they fit, each keeping its line
// break, so the parts' texts joined together give the screen's text back. A
// line longer than a whole message alone is cut at code point boundaries, so
// neither a UTF-8 sequence nor a UTF-16 surrogate pair is ever torn apart.
// A part left with nothing but white space is dropped.
//
// Keyboard: rows keep their order; a row wider than 8 buttons is cut into
// rows of 8, and no other row is split. A part carries at most 100 buttons and
// at most 10,000 bytes of markup JSON (as telegram::EncodeMarkup writes it);
// a row too heavy even alone has its longest labels shortened with "…" until
// it fits, its callback data untouched, so every button still goes out. The
// rows fill the last parts, so the keyboard stays under the text as in the
// unsplit screen; when there are more groups of rows than parts of text, the
// extra parts carry the catalogue's continuation text ("…"): Telegram refuses a
// message without visible text.
std::vector<ScreenPart> SplitScreen(std::string_view text,
                                    const telegram::InlineKeyboard& keyboard);

// A reply in a language, as the Bot API takes it.
struct RenderedReply {
  std::string text;
  telegram::ReplyMarkup markup;
  bool operator==(const RenderedReply&) const = default;
};
RenderedReply RenderReply(Language language, const Reply& reply);
telegram::InlineKeyboard RenderKeyboard(Language language, const InlineRows& rows);

}  // namespace handlers
