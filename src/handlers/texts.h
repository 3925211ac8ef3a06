#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "handlers/language.h"

// The catalogue of every text a teacher can see. Code names a text by its key
// and gives its arguments by name; the words live in texts.inc alone, so a
// wording or a language changes in one place.
namespace handlers {

enum class Text : std::uint16_t {
#define MARKBOT_TEXT(key, args, english) key,
#include "handlers/texts.inc"
#undef MARKBOT_TEXT
};

// A day as the store keeps it, "YYYY-MM-DD".
struct Day {
  std::string iso;
};

// One named argument of a text: words of the teacher's own, a number (written
// in decimal), a day (written as the language writes dates), or another text
// of the catalogue, shown in the same language.
struct Arg {
  std::string_view name;
  std::string value;
  std::optional<Text> text = std::nullopt;
  bool day = false;  // value is a Day's "YYYY-MM-DD"

  Arg(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
  Arg(std::string_view n, std::string_view v) : name(n), value(v) {}
  Arg(std::string_view n, const char* v) : name(n), value(v) {}
  Arg(std::string_view n, std::int64_t v) : name(n), value(std::to_string(v)) {}
  Arg(std::string_view n, Day d) : name(n), value(std::move(d.iso)), day(true) {}
  Arg(std::string_view n, Text key) : name(n), text(key) {}
  bool operator==(const Arg&) const = default;
};

// A text of the catalogue with its arguments, still in no language.
struct Phrase {
  Text key;
  std::vector<Arg> args = {};
  bool operator==(const Phrase&) const = default;
};

struct CatalogueEntry {
  Text key;
  std::string_view name;  // the key's name, for tests and messages
  std::string_view args;  // the argument names, blank-separated
  std::string_view english;
};

// Every entry, in the order of Text.
std::span<const CatalogueEntry> Catalogue();

// The entry's words in the language, its placeholders filled from args; a
// word form {count:one|few|many} follows the number count in that language's
// plural rule. A placeholder without an argument is left as it is, so a test
// sees it.
std::string Render(Language language, const Phrase& phrase);
std::string Render(Language language, const std::vector<Phrase>& phrases);

// The English words, for the texts the routing compares with.
std::string_view English(Text key);

// Which of a word's forms one|few|many (0, 1, 2) goes after the number n.
std::size_t PluralForm(Language language, std::int64_t n);

// The day "YYYY-MM-DD" as the language writes dates in the chat: English as
// stored, Russian and Kazakh "DD.MM.YYYY", as the mark sheet does. Anything
// that is not such a day is shown as it is.
std::string DayShown(Language language, std::string_view iso);

// The entry's words in the language, placeholders unfilled.
std::string_view Words(Language language, Text key);

}  // namespace handlers
