// The text catalogue: every entry fills its named arguments, and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "handlers/texts.h"

namespace {

using handlers::Arg;
using handlers::Language;
using handlers::Phrase;

// The declared names, as views into the catalogue itself.
std::vector<std::string_view> ArgNames(std::string_view args) {
  std::vector<std::string_view> names;
  while (!args.empty()) {
    std::size_t end = args.find(' ');
    names.push_back(args.substr(0, end));
    if (end == std::string_view::npos) break;
    args.remove_prefix(end + 1);
  }
  return names;
}

// Arguments a translation leaves out on purpose: the raw failure text from
// outside goes to the log, and only English shows it.
bool LeftOutOnPurpose(Language language, handlers::Text key) {
  return language != Language::kEnglish &&
         (key == handlers::Text::kErrorOccuredWith || key == handlers::Text::kSheetServiceFailed);
}

TEST(Catalogue, EveryEntryFillsEachOfItsArgumentsInEveryLanguageAndLeavesNoPlaceholder) {
  for (Language language : handlers::kLanguages) {
    for (const auto& entry : handlers::Catalogue()) {
      SCOPED_TRACE(std::string(handlers::LanguageCode(language)) + " " + std::string(entry.name));
      Phrase phrase{entry.key};
      std::vector<std::string> samples;
      for (const auto& name : ArgNames(entry.args)) {
        // A number, so that a word form after it has one to follow.
        samples.push_back(name == "count" ? "25" : "<" + std::string(name) + " sample>");
        phrase.args.emplace_back(name, samples.back());
      }
      // The argument names are unique, as the fields of a record are.
      EXPECT_EQ(std::set<std::string>(samples.begin(), samples.end()).size(), samples.size());
      std::string text = handlers::Render(language, phrase);
      if (!LeftOutOnPurpose(language, entry.key)) {
        for (const auto& sample : samples) {
          EXPECT_NE(text.find(sample), std::string::npos) << sample << " is not shown";
        }
      }
      EXPECT_FALSE(text.empty());
      // A text is shown as it is: valid UTF-8, no placeholder or brace left.
      EXPECT_EQ(common::ToValidUtf8(text), text);
      EXPECT_EQ(text.find('{'), std::string::npos) << text;
      EXPECT_EQ(text.find('}'), std::string::npos) << text;
    }
  }
}

TEST(Catalogue, TranslationsKeepTheEmojiOfEachEnglishText) {
  const std::string_view emoji[] = {"✅", "❌", "📚", "📐", "❓", "🏡",
                                    "🚫", "⬅️",  "🗂", "🔁", "✏️",  "🌐"};
  for (Language language : {Language::kRussian, Language::kKazakh}) {
    for (const auto& entry : handlers::Catalogue()) {
      SCOPED_TRACE(std::string(handlers::LanguageCode(language)) + " " + std::string(entry.name));
      std::string_view words = handlers::Words(language, entry.key);
      for (std::string_view e : emoji) {
        EXPECT_EQ(entry.english.find(e) != std::string_view::npos,
                  words.find(e) != std::string_view::npos)
            << e;
      }
    }
  }
}

TEST(Catalogue, ACountTakesTheWordFormOfItsLanguage) {
  const struct {
    Language language;
    std::int64_t count;
    std::string_view form;
  } cases[] = {
      {Language::kRussian, 1, "ученика"},    {Language::kRussian, 21, "ученика"},
      {Language::kRussian, 11, "учеников"},  {Language::kRussian, 2, "учеников"},
      {Language::kRussian, 24, "учеников"},  {Language::kRussian, 12, "учеников"},
      {Language::kRussian, 5, "учеников"},   {Language::kRussian, 0, "учеников"},
      {Language::kRussian, 111, "учеников"}, {Language::kRussian, 101, "ученика"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::string text =
        handlers::Render(c.language, Phrase{handlers::Text::kAssessmentLineInProgress,
                                            {{"number", 1},
                                             {"class", "7A"},
                                             {"template", "T"},
                                             {"date", "01.02.2026"},
                                             {"done", 1},
                                             {"count", c.count}}});
    EXPECT_EQ(text, "\t\t1) 7A - T - 01.02.2026 - 1 из " + std::to_string(c.count) + " " +
                        std::string(c.form) + "\n");
  }
}

TEST(Catalogue, RussianPluralFormsFollowTheLastDigits) {
  // one = n%10==1 && n%100!=11; few = n%10 in 2..4 && n%100 not in 12..14.
  const struct {
    std::int64_t n;
    std::string_view form;
  } cases[] = {{1, "a"},   {2, "b"},  {4, "b"},    {5, "c"},   {11, "c"},  {12, "c"},
               {14, "c"},  {21, "a"}, {22, "b"},   {25, "c"},  {111, "c"}, {112, "c"},
               {122, "b"}, {0, "c"},  {1001, "a"}, {1011, "c"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(handlers::PluralForm(Language::kRussian, c.n), c.form[0] - 'a');
  }
  EXPECT_EQ(handlers::PluralForm(Language::kEnglish, 1), 0u);
  EXPECT_EQ(handlers::PluralForm(Language::kEnglish, 2), 2u);
}

TEST(Catalogue, ATextArgumentIsShownInTheSameLanguage) {
  Phrase phrase{handlers::Text::kAssessmentLine,
                {{"number", 1},
                 {"class", "7A"},
                 {"template", "T"},
                 {"date", "d"},
                 {"status", handlers::Text::kComplete}}};
  EXPECT_EQ(handlers::Render(Language::kEnglish, phrase), "\t\t1) 7A - T - d - complete\n");
  EXPECT_NE(handlers::Render(Language::kRussian, phrase)
                .find(std::string(handlers::Words(Language::kRussian, handlers::Text::kComplete))),
            std::string::npos);
  EXPECT_EQ(handlers::Render(Language::kRussian, phrase).find("complete"), std::string::npos);
}

TEST(Languages, AnAppLanguageCodeMapsToRussianKazakhOrTheDefault) {
  const struct {
    std::string_view code;
    Language fallback;
    Language expected;
  } cases[] = {
      {"ru", Language::kEnglish, Language::kRussian},
      {"ru-RU", Language::kEnglish, Language::kRussian},
      {"RU_ru", Language::kKazakh, Language::kRussian},
      {"kk", Language::kEnglish, Language::kKazakh},
      {"kk-KZ", Language::kRussian, Language::kKazakh},
      {"en", Language::kRussian, Language::kRussian},
      {"en-US", Language::kKazakh, Language::kKazakh},
      {"", Language::kKazakh, Language::kKazakh},
      {"rus", Language::kEnglish, Language::kEnglish},
      {"k", Language::kEnglish, Language::kEnglish},
      {"kz", Language::kEnglish, Language::kEnglish},
      {"-ru", Language::kEnglish, Language::kEnglish},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code));
    EXPECT_EQ(handlers::LanguageOfApp(c.code, c.fallback), c.expected);
  }
  EXPECT_EQ(handlers::ParseLanguage("kk"), Language::kKazakh);
  EXPECT_EQ(handlers::ParseLanguage("ru"), Language::kRussian);
  EXPECT_EQ(handlers::ParseLanguage("en"), Language::kEnglish);
  EXPECT_EQ(handlers::ParseLanguage("RU"), std::nullopt);
  EXPECT_EQ(handlers::ParseLanguage("ru-RU"), std::nullopt);
  for (Language language : handlers::kLanguages) {
    EXPECT_EQ(handlers::ParseLanguage(handlers::LanguageCode(language)), language);
  }
}

TEST(Catalogue, DoubledBracesStandForBracesAndAMissingArgumentShowsItsPlaceholder) {
  EXPECT_EQ(handlers::Render(Language::kEnglish,
                             Phrase{handlers::Text::kManageButton, {{"name", "{x}"}, {"id", 7}}}),
            "Manage {x} - ID: 7");
  EXPECT_EQ(
      handlers::Render(Language::kEnglish, Phrase{handlers::Text::kManageButton, {{"name", "7A"}}}),
      "Manage 7A - ID: {id}");
}

TEST(Catalogue, EntriesFollowTheOrderOfTheirKeys) {
  std::size_t index = 0;
  for (const auto& entry : handlers::Catalogue()) {
    EXPECT_EQ(static_cast<std::size_t>(entry.key), index++) << entry.name;
  }
}

}  // namespace
