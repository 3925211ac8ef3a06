/*
 * Pins the results of the common text helpers on literal inputs, from strict integer parsing and
 * splitting to Unicode clean-up, case folding and lengths in UTF-16 units. The larger tests walk a
 * local table and open a trace scope per row, so a failure names the input behind it. Expected
 * strings are compared byte for byte, so this source has to stay UTF-8 with its composed and
 * decomposed spellings intact.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// INT64_MIN is the row to watch: its magnitude is one more than INT64_MAX, so a parser that builds
// a positive value and negates it last would overflow. One step outside either limit gives
// nullopt, not a wrapped or clamped value.
TEST(ParseInt64, AcceptsOnlyASignAndDigitsWithinRange) {
  struct {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"11", 11},
      {"+11", 11},
      {"-3", -3},
      {"05", 5},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 11", std::nullopt},
      {"11 ", std::nullopt},
      {"11\n", std::nullopt},
      {"11\r", std::nullopt},
      {"1 1", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"١٢", std::nullopt},  // Arabic-Indic digits are not ASCII digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::ParseInt64(c.text), c.want);
  }
}

TEST(Fields, SplitsAroundRunsOfWhiteSpace) {
  EXPECT_EQ(common::Fields("  Manage class with ID  12 "),
            (std::vector<std::string>{"Manage", "class", "with", "ID", "12"}));
  // The no-break space is the byte pair C2 A0, which a splitter testing for ASCII blanks would
  // miss. The literal is broken before c because a hex escape takes every hex digit that follows,
  // and c is one.
  EXPECT_EQ(common::Fields("a\t\nb\xC2\xA0"
                           "c"),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(common::Fields(" \t ").empty());
  EXPECT_EQ(common::LastField("Delete Class 42"), "42");
  EXPECT_EQ(common::LastField(""), "");
  EXPECT_EQ(common::LastField("   "), "");
}

TEST(FieldAfterPrefix, CountsPiecesAfterTheFirstUnderscore) {
  // The text before the first underscore is not counted, so index 1 is "12". The sign stays with
  // its piece in "+5", and index 5, one past the last piece, gives an empty string.
  const char* stage = "AddScoresToStudentTemplate_12_+5_2_24";
  EXPECT_EQ(common::FieldAfterPrefix(stage, 1), "12");
  EXPECT_EQ(common::FieldAfterPrefix(stage, 2), "+5");
  EXPECT_EQ(common::FieldAfterPrefix(stage, 3), "2");
  EXPECT_EQ(common::FieldAfterPrefix(stage, 4), "24");
  EXPECT_EQ(common::FieldAfterPrefix(stage, 5), "");
  EXPECT_EQ(common::FieldAfterPrefix("addTemplateCriteria_7", 1), "7");
}

TEST(Split, KeepsEmptyPieces) {
  // N separators give N + 1 pieces: three newlines make four, the last one empty, and empty input
  // still makes one. Fields, by contrast, drops empties.
  EXPECT_EQ(common::Split("a\n\nb\n", "\n"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(common::Split("", "\n"), (std::vector<std::string>{""}));
}

TEST(ToLowerLetters, LowersLatinRussianAndKazakhCapitalsAndNothingElse) {
  // A lone D0 is the lead byte of a two-byte letter with no valid second byte. It passes through
  // unchanged and must not swallow the A behind it, which is still lowered. Ä and Ö lie outside
  // the three alphabets and stay capitals.
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"ABS Absent", "abs absent"},
      {"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"},
      {"ӘҒҚҢӨҰҮҺІ", "әғқңөұүһі"},
      {"уже строчные әғқ", "уже строчные әғқ"},
      {"ÄÖ 7A 🚫 -", "ÄÖ 7a 🚫 -"},
      {"\xD0", "\xD0"},
      {"\xD0"
       "A",
       "\xD0"
       "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::ToLowerLetters(c.text), c.lower);
  }
}

TEST(OneLine, JoinsTheLinesOfAMessageWithSingleBlanks) {
  struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"refused\n\tIs the server running?\n", "refused Is the server running?"},
      {"  a  b ", "a b"},
      {"one", "one"},
      {"\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::OneLine(c.text), c.line);
  }
}

TEST(TrimSpace, TrimsOuterWhiteSpaceOnly) {
  EXPECT_EQ(common::TrimSpace("\n 11.01-E1 \n 11 \n\n"), "11.01-E1 \n 11");
  EXPECT_EQ(common::TrimSpace("\xC2\xA0x\xE2\x80\x83"), "x");  // NBSP and EM SPACE
  EXPECT_EQ(common::TrimSpace(" \t "), "");
  EXPECT_EQ(common::TrimSpace("Привет"), "Привет");  // multi-byte letters are not spaces
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(common::ToValidUtf8("a\xFF"
                                "b"),
            "a\xEF\xBF\xBD"
            "b");
  // E2 82 begins a three-byte character that never ends. Each of its bytes gets its own U+FFFD,
  // not one for the whole cut sequence.
  EXPECT_EQ(common::ToValidUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(common::ToValidUtf8("ok ✅"), "ok ✅");
}

TEST(Utf16Length, CountsSurrogatePairsAsTwo) {
  EXPECT_EQ(common::Utf16Length("abc"), 3u);
  EXPECT_EQ(common::Utf16Length("Ж"), 1u);
  EXPECT_EQ(common::Utf16Length("📚"), 2u);
}

TEST(Utf16Prefix, NeverEndsInsideACharacter) {
  EXPECT_EQ(common::Utf16Prefix("abc", 2), 2u);
  EXPECT_EQ(common::Utf16Prefix("a📚b", 2), 1u);  // the emoji needs two units
  // The limit counts UTF-16 units but the result counts bytes: a is 1 unit and 1 byte, the emoji 2
  // units and 4 bytes, so 3 units reach byte 5.
  EXPECT_EQ(common::Utf16Prefix("a📚b", 3), 5u);
  EXPECT_EQ(common::Utf16Prefix("ЖЖ", 1), 2u);
  EXPECT_EQ(common::Utf16Prefix("a\xFF"
                                "b",
                                2),
            2u);  // an invalid byte counts as one unit
  EXPECT_EQ(common::Utf16Prefix("abc", 10), 3u);
}

TEST(NormalizeTyped, ComposesDropsInvisibleCharactersAndReadsDigitsOfAnyScript) {
  const std::string marks_40 = [] {
    std::string text = "a";
    for (int i = 0; i < 40; ++i) text += "\u0301";
    return text;
  }();
  // A combining grapheme joiner, U+034F, breaks up the long run after 30 marks: one inside á and
  // 29 written out. The other 10 follow, so 1 + 29 + 10 accounts for all 40. Unicode's Stream-Safe
  // Text Format sets the same bound.
  const std::string marks_40_safe = [] {
    std::string text = "á";  // the first mark composes with its letter
    for (int i = 0; i < 29; ++i) text += "\u0301";
    text += "\u034F";
    for (int i = 0; i < 10; ++i) text += "\u0301";
    return text;
  }();
  const struct {
    // These are std::string, not const char*, because the row with a NUL would otherwise end at
    // that byte and lose its b.
    std::string text;
    std::string want;
  } cases[] = {
      {"Zoe\u0308", "Zo\u00EB"},          // decomposed, as some keyboards send it
      {"a\u0301\u0316", "\u00E1\u0316"},  // marks in either order compose alike
      {"a\u0316\u0301", "\u00E1\u0316"},
      {"Ахм\u200Bетова", "Ахметова"},          // zero-width space
      {"\u200E5\u200F \u202B6\u202C", "5 6"},  // direction marks and embeddings
      {"\u2066Ann\u2069\u2060\u2064", "Ann"},  // isolates, word joiner, invisible plus
      {"\uFEFFAnn", "Ann"},                    // a byte order mark in front
      {"Ann\u00ADa\u200C\u200D", "Anna"},      // soft hyphen, non-joiner, joiner
      {"\uFF18 \uFF11\uFF10", "8 10"},         // full-width digits
      {"\u0663 \u0664\u0665", "3 45"},         // Arabic-Indic
      {"\u06F7 \u096F \u09E6", "7 9 0"},       // Persian, Devanagari, Bengali
      {"\U0001D7D7\U0001D7D8", "90"},          // mathematical bold 9, double-struck 0
      {"½ ² Ⅻ", "½ ² Ⅻ"},                      // numbers that are not decimal digits stay
      {"3\r\n4\r5\n", "3\n4\n5\n"},
      {"\r\r\n", "\n\n"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // a NUL stays, for a step to refuse
      {"a\xFF"
       "b\xE2\x82",
       "a\xFF"
       "b\xE2\x82"},  // bytes that are not UTF-8 pass through
      {"\xFF\uFF15\u200B",
       "\xFF"
       "5"},
      {"Ахметова 3 4", "Ахметова 3 4"},
      {"⬅️ 🚫", "⬅️ 🚫"},  // a variation selector is no format character
      {"", ""},
      {marks_40, marks_40_safe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::NormalizeTyped(c.text), c.want);
  }
}

TEST(FoldCase, FoldsCaseAfterNormalizing) {
  EXPECT_EQ(common::FoldCase("Straße"), common::FoldCase("STRASSE"));
  EXPECT_EQ(common::FoldCase("ZOE\u0308\u200B ５"), "zo\u00EB 5");
  EXPECT_EQ(common::FoldCase("ӘҒҚҢӨҰҮҺІ Ё"), "әғқңөұүһі ё");
  // The small-letter word ends in ς and the capital one in Σ. They match only if both fold to the
  // same sigma, which lowering letter by letter does not ensure.
  EXPECT_EQ(common::FoldCase("ΟΔΥΣΣΕΥΣ"), common::FoldCase("οδυσσευς"));
  EXPECT_EQ(common::FoldCase("\xD0"), "\xD0");
}

TEST(StartsWithLetter, TakesALetterOfAnyScriptAndNothingElse) {
  // The ʻ that opens "ʻOla" is a modifier letter and counts as a letter, unlike the quotation mark
  // «. Empty input and a cut-off byte answer false.
  const struct {
    const char* text;
    bool letter;
  } cases[] = {
      {"Ann", true},    {"Айгерим", true}, {"Әлия", true},     {"张伟", true},   {"محمد", true},
      {"דוד", true},    {"Ωμέγα", true},   {"ʻOla", true},     {"3 Ann", false}, {"🚫", false},
      {"«Ann»", false}, {"-", false},      {"\u0301a", false},  // a mark is not a letter
      {"\xD0", false},  {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::StartsWithLetter(c.text), c.letter);
  }
}

}  // namespace
