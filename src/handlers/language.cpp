/*
 * Converts between Language values and their stored codes, and picks a language from a Telegram
 * app's tag. ParseLanguage compares against LanguageCode itself, so the two directions cannot
 * disagree.
 */
#include "handlers/language.h"

namespace handlers {

std::string_view LanguageCode(Language language) {
  switch (language) {
    case Language::kRussian:
      return "ru";
    case Language::kKazakh:
      return "kk";
    case Language::kEnglish:
      break;
  }
  return "en";
}

std::optional<Language> ParseLanguage(std::string_view code) {
  for (Language language : kLanguages) {
    if (code == LanguageCode(language)) return language;
  }
  return std::nullopt;
}

Language LanguageOfApp(std::string_view language_code, Language fallback) {
  // IETF tags: the primary subtag, case-insensitive, before '-' or '_'.
  std::string_view primary = language_code.substr(0, language_code.find_first_of("-_"));
  // Leaves an empty or three-letter subtag to the fallback and keeps both reads below in range.
  // "RU_ru" passes as "RU" and is lowered to "ru".
  if (primary.size() != 2) return fallback;
  char lower[2];
  for (int i = 0; i < 2; ++i) {
    char c = primary[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view code(lower, 2);
  if (code == "ru") return Language::kRussian;
  if (code == "kk") return Language::kKazakh;
  return fallback;
}

}  // namespace handlers
