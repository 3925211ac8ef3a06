/*
 * Turns a text's key and arguments into the words of one language. The English catalogue and the
 * two translations are constant tables indexed by the number of the key, so all three must keep
 * the order of Text. The constexpr checks run in static_assert and stop the build when an entry, a
 * placeholder or a brace is out of place. At run time Render looks the words up and Fill copies
 * them, putting arguments in place of placeholders. ForEachPlaceholder and Fill each read the
 * brace syntax on their own, so a change to it belongs in both.
 */
#include "handlers/texts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace handlers {
namespace {

// Made from the same list as the enum Text, so an entry's index is its key's number.
constexpr CatalogueEntry kEntries[] = {
#define MARKBOT_TEXT(key, args, english) {Text::key, #key, args, english},
#include "handlers/texts.inc"
#undef MARKBOT_TEXT
};

// Has no argument list of its own: a translation is checked against the arguments of the catalogue
// entry at the same index.
struct Translation {
  Text key;
  std::string_view words;
};

constexpr Translation kRussian[] = {
#define MARKBOT_TRANSLATION(key, words) {Text::key, words},
#include "handlers/texts_ru.inc"
#undef MARKBOT_TRANSLATION
};

constexpr Translation kKazakh[] = {
#define MARKBOT_TRANSLATION(key, words) {Text::key, words},
#include "handlers/texts_kk.inc"
#undef MARKBOT_TRANSLATION
};

// An argument name written with a "+" before it is shown by the translations
// only: the English keeps the words it has always had.
constexpr std::string_view ArgName(std::string_view word) {
  return word.starts_with('+') ? word.substr(1) : word;
}

// Whether the argument names (blank-separated) contain name.
constexpr bool Declares(std::string_view args, std::string_view name) {
  // Compares whole words: with "name +id", "id" fails against "name", then matches "+id" once its
  // plus is off, while "na" matches nothing.
  while (!args.empty()) {
    std::size_t end = args.find(' ');
    std::string_view word = ArgName(args.substr(0, end));
    if (word == name) return true;
    if (end == std::string_view::npos) break;
    args.remove_prefix(end + 1);
  }
  return false;
}

// Calls visit(name) for each placeholder of text; false when a brace stands
// alone or a placeholder is empty.
template <class Visit>
constexpr bool ForEachPlaceholder(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Doubled braces are literal and skipped in pairs, so "{{x}}" visits nothing. The brace that
    // closes a placeholder is jumped over at the end of the loop, so a single one met here stands
    // alone.
    if (text[i] == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        ++i;
        continue;
      }
      return false;
    }
    if (text[i] != '{') continue;
    if (i + 1 < text.size() && text[i + 1] == '{') {
      ++i;
      continue;
    }
    std::size_t end = text.find('}', i);
    if (end == std::string_view::npos || end == i + 1) return false;
    std::string_view name = text.substr(i + 1, end - i - 1);
    // Another opening brace before the closing one means that the first was never closed, as in
    // "{a {b}".
    if (name.find('{') != std::string_view::npos) return false;
    std::size_t colon = name.find(':');
    if (colon != std::string_view::npos) {
      // A word form: one|few|many, three forms, none of them empty.
      std::string_view forms = name.substr(colon + 1);
      std::size_t bars = 0;
      for (char c : forms) bars += c == '|' ? 1 : 0;
      // Two bars make three forms: "a|b|c" passes, while "a||c" has its two bars but an empty
      // middle. Empty forms have no bars and stop at the first test, before front() and back()
      // could touch an empty view.
      if (bars != 2 || forms.front() == '|' || forms.back() == '|' ||
          forms.find("||") != std::string_view::npos) {
        return false;
      }
      // The visitor gets the name alone, so "{count:a|b|c}" counts as a use of count.
      name = name.substr(0, colon);
      if (name.empty()) return false;
    }
    visit(name);
    i = end;
  }
  return true;
}

// Every placeholder is a declared argument, and every declared argument is
// used, but for one the translations alone show.
constexpr bool Consistent(std::string_view args, std::string_view text) {
  bool ok = true;
  if (!ForEachPlaceholder(text, [&](std::string_view name) { ok = ok && Declares(args, name); })) {
    return false;
  }
  while (ok && !args.empty()) {
    std::size_t end = args.find(' ');
    std::string_view word = args.substr(0, end);
    // With the arguments "name id" and the text "{name}", name is found, id is not, and the entry
    // fails.
    bool used = word.starts_with('+');
    ForEachPlaceholder(text, [&](std::string_view name) { used = used || name == word; });
    ok = used;
    if (end == std::string_view::npos) break;
    args.remove_prefix(end + 1);
  }
  return ok;
}

// Every placeholder is a declared argument; a translation may leave one out.
constexpr bool UsesOnlyDeclared(std::string_view args, std::string_view text) {
  // Read only after the walk has ended, because && takes its left side first; the other way round
  // it would still be true.
  bool ok = true;
  return ForEachPlaceholder(text,
                            [&](std::string_view name) { ok = ok && Declares(args, name); }) &&
         ok;
}

constexpr bool CatalogueIsSound() {
  for (std::size_t i = 0; i < std::size(kEntries); ++i) {
    // Words and English index by key without looking at the entry found there, so a swapped pair
    // would show the wrong text and raise no error.
    if (static_cast<std::size_t>(kEntries[i].key) != i) return false;
    if (!Consistent(kEntries[i].args, kEntries[i].english)) return false;
  }
  return true;
}
static_assert(CatalogueIsSound(),
              "a catalogue entry uses an argument it does not declare, declares one it does not "
              "use, or has a stray brace");

template <std::size_t N>
constexpr bool TranslationIsSound(const Translation (&words)[N]) {
  // Comes first so that one index is valid in both tables.
  if (N != std::size(kEntries)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i].key != kEntries[i].key) return false;
    if (!UsesOnlyDeclared(kEntries[i].args, words[i].words)) return false;
  }
  return true;
}
static_assert(TranslationIsSound(kRussian),
              "the Russian words miss an entry, stray from the order of texts.inc, use an "
              "argument the English does not, or have a stray brace");
static_assert(TranslationIsSound(kKazakh),
              "the Kazakh words miss an entry, stray from the order of texts.inc, use an argument "
              "the English does not, or have a stray brace");

// The word form of forms ("one|few|many") for the number written in value; a
// value that is not a number takes the last form.
std::string_view ChooseForm(Language language, std::string_view forms, std::string_view value) {
  std::int64_t n = 0;
  // The number must fill the whole value: "12" counts as 12, while "12a" and an empty value take
  // the last form.
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  std::size_t form =
      error == std::errc() && end == value.data() + value.size() ? PluralForm(language, n) : 2;
  // Each round cuts one form and its bar: for form 1, "a|b|c" becomes "b|c" and the next line
  // returns "b". For form 2 no bar is left, and the rest is returned whole.
  for (std::size_t i = 0; i < form; ++i) forms.remove_prefix(forms.find('|') + 1);
  return forms.substr(0, forms.find('|'));
}

// Appends to out without clearing it, which lets Render join phrases and a nested text land in its
// place. Values are copied as they are, so braces in a teacher's own words are not read as
// placeholders.
void Fill(std::string& out, Language language, std::string_view text,
          const std::vector<Arg>& args) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out.push_back(c);
      ++i;
      continue;
    }
    // A brace without a partner is copied like any other character.
    std::size_t end = c == '{' ? text.find('}', i) : std::string_view::npos;
    if (end == std::string_view::npos) {
      out.push_back(c);
      continue;
    }
    std::string_view name = text.substr(i + 1, end - i - 1);
    std::string_view forms;
    if (std::size_t colon = name.find(':'); colon != std::string_view::npos) {
      forms = name.substr(colon + 1);
      name = name.substr(0, colon);
    }
    auto arg = std::find_if(args.begin(), args.end(), [&](const Arg& a) { return a.name == name; });
    if (arg == args.end()) {
      out.append(text.substr(i, end - i + 1));
    } else if (!forms.empty()) {
      // Writes the word only; the number itself needs a placeholder of its own, as in "{count}
      // {count:a|b|c}".
      out.append(ChooseForm(language, forms, arg->value));
    } else if (arg->text) {
      // The inner text gets no arguments, so any placeholder in it would be shown unfilled, and
      // the nesting ends after one level.
      Fill(out, language, Words(language, *arg->text), {});
    } else if (arg->day) {
      out.append(DayShown(language, arg->value));
    } else {
      out.append(arg->value);
    }
    i = end;
  }
}

}  // namespace

// Russian: 1, 21 — one; 2-4, 22-24 — few; 0, 5-20, 25 — many. English: 1 —
// one, any other — many. Kazakh keeps one form after every numeral: the first.
std::size_t PluralForm(Language language, std::int64_t n) {
  // The sign is dropped after the remainder is taken, since negating the lowest 64-bit number
  // would overflow. For -21 this gives 1 and 21.
  std::int64_t last = n < 0 ? -(n % 10) : n % 10;
  std::int64_t last_two = n < 0 ? -(n % 100) : n % 100;
  switch (language) {
    case Language::kRussian:
      // The last two digits guard the teens: 11 ends in 1 and 112 in 2, yet both go on to the last
      // form.
      if (last == 1 && last_two != 11) return 0;
      if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return 1;
      return 2;
    case Language::kKazakh:
      return 0;
    case Language::kEnglish:
      break;
  }
  return n == 1 ? 0 : 2;
}

std::string DayShown(Language language, std::string_view iso) {
  // Reads the range unchecked, so the test for ten characters has to stand before its calls.
  auto digits = [&](std::size_t from, std::size_t count) {
    return std::all_of(iso.begin() + static_cast<std::ptrdiff_t>(from),
                       iso.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  bool is_day = iso.size() == 10 && iso[4] == '-' && iso[7] == '-' && digits(0, 4) &&
                digits(5, 2) && digits(8, 2);
  if (!is_day || language == Language::kEnglish) return std::string(iso);
  std::string shown;
  shown.append(iso.substr(8, 2)).append(".").append(iso.substr(5, 2)).append(".");
  shown.append(iso.substr(0, 4));
  return shown;
}

std::span<const CatalogueEntry> Catalogue() { return kEntries; }

std::string_view English(Text key) { return kEntries[static_cast<std::size_t>(key)].english; }

std::string_view Words(Language language, Text key) {
  auto index = static_cast<std::size_t>(key);
  switch (language) {
    case Language::kRussian:
      return kRussian[index].words;
    case Language::kKazakh:
      return kKazakh[index].words;
    case Language::kEnglish:
      break;
  }
  return kEntries[index].english;
}

std::string Render(Language language, const Phrase& phrase) {
  std::string out;
  Fill(out, language, Words(language, phrase.key), phrase.args);
  return out;
}

std::string Render(Language language, const std::vector<Phrase>& phrases) {
  std::string out;
  // Nothing is put between phrases: line breaks and blanks have to be in the words themselves.
  for (const auto& phrase : phrases) Fill(out, language, Words(language, phrase.key), phrase.args);
  return out;
}

}  // namespace handlers
