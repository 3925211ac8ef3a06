#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The languages the bot speaks to a teacher in.
namespace handlers {

enum class Language : std::uint8_t { kEnglish, kRussian, kKazakh };

inline constexpr std::array<Language, 3> kLanguages = {Language::kEnglish, Language::kRussian,
                                                       Language::kKazakh};

// The two-letter code the bot stores and Telegram's language_code starts with.
std::string_view LanguageCode(Language language);

// A stored or configured code: exactly "en", "ru" or "kk".
std::optional<Language> ParseLanguage(std::string_view code);

// The language of a Telegram app's language_code ("ru", "ru-RU", "kk-KZ"…);
// any other, or none, is the deployment's default.
Language LanguageOfApp(std::string_view language_code, Language fallback);

}  // namespace handlers
