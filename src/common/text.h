#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Strict integer reading for everything a user types: the whole text is an
// optional "+" or "-" followed by ASCII digits within the signed 64-bit range.
// Blanks, line breaks and anything else make it fail.
std::optional<std::int64_t> ParseInt64(std::string_view text);

// Reads an identifier the way the conversation does: a piece that is not a
// number counts as 0.
std::int64_t ParseInt64OrZero(std::string_view text);

// Splits at every occurrence of sep; n separators give n + 1 pieces. An empty
// sep occurs nowhere, so the text comes back whole.
std::vector<std::string> Split(std::string_view text, std::string_view sep);

// Splits around runs of white space; white space alone gives no pieces.
std::vector<std::string> Fields(std::string_view text);

// The last piece of Fields(text), or empty text when there is none.
std::string LastField(std::string_view text);

// Splits at every "_": the piece before the first "_" is the prefix, and
// field n (counted from 1) is the n-th piece after it; empty when absent.
std::string FieldAfterPrefix(std::string_view text, std::size_t n);

// Removes leading and trailing white space (ASCII and the Unicode spaces).
std::string_view TrimSpace(std::string_view text);

// Whether a setting's value holds a blank or a control character (a path or
// an address never does).
bool HasControlOrSpace(std::string_view text);

// What the bot does to every text a teacher types, before any step reads it:
// NFC; every format character (Unicode category Cf: zero-width spaces and
// joiners, direction marks, the byte order mark, the soft hyphen) removed, as
// they are invisible and come with copied text; every decimal digit of any
// script (full-width, Arabic-Indic, Devanagari...) as its ASCII digit; CR LF
// and a lone CR as LF. A NUL stays, for a step to refuse, and bytes that are
// not UTF-8 pass through as they are. More than 30 combining marks in a row
// get U+034F between them (Unicode's stream-safe form), which keeps putting
// them in order linear in the text's length.
std::string NormalizeTyped(std::string_view text);

// NormalizeTyped(text), then Unicode's full case folding ("Straße" and
// "STRASSE" alike): what two spellings of a name are compared by.
std::string FoldCase(std::string_view text);

// Whether text begins with a letter of any script (Unicode category L: Lu,
// Ll, Lt, Lm, Lo); a digit, a mark, a sign or an emoji is not one.
bool StartsWithLetter(std::string_view text);

// Lower case for the letters teachers type: Latin A-Z, Russian А-Я and Ё,
// and Kazakh Ә Ғ Қ Ң Ө Ұ Ү Һ І. Everything else stays as it is.
std::string ToLowerLetters(std::string_view text);

// The text on one line: each run of blanks, tabs and line ends becomes one
// blank, and none is left at the ends (libpq's messages span lines).
std::string OneLine(std::string_view text);

// Makes text valid UTF-8, each invalid byte becoming U+FFFD.
std::string ToValidUtf8(std::string_view text);

// Length in UTF-16 code units, the unit in which Telegram measures texts.
std::size_t Utf16Length(std::string_view utf8);

// Length in characters (code points): an emoji with its variation selector,
// such as "⬅️", counts two.
std::size_t CodePoints(std::string_view utf8);

// The bytes of the longest prefix of utf8 that is at most max_units UTF-16
// code units long; it never ends inside a character.
std::size_t Utf16Prefix(std::string_view utf8, std::size_t max_units);

// text cut to at most max_units UTF-16 code units, ending in "…" when cut
// (the ellipsis counted); invalid UTF-8 in a cut text becomes U+FFFD.
std::string Shorten(std::string_view text, std::size_t max_units);

}  // namespace common
