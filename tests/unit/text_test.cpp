/*
 * Pins down the text helpers of the common namespace by feeding them literal strings and comparing
 * exact results. The tests share no state, so they can run in any order. Where many inputs follow
 * one pattern, a test loops over a table and SCOPED_TRACE puts the failing input into the report.
 * Inputs mix ASCII, multi-byte letters and broken byte sequences, because the strings hold UTF-8
 * bytes while the rules are about characters.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace {

// Both limits of the 64-bit range pass and the next value beyond each gives nullopt, so overflow
// is refused, not clamped or wrapped. Blanks aren't skipped either, so padded input has to be
// trimmed before the call.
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
  // The literal is split because c is a hex digit and would otherwise be read as part of the \xA0
  // escape. The bytes C2 A0 are a no-break space, which separates fields as a tab does.
  EXPECT_EQ(common::Fields("a\t\nb\xC2\xA0"
                           "c"),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(common::Fields(" \t ").empty());
  EXPECT_EQ(common::LastField("Delete Class 42"), "42");
  EXPECT_EQ(common::LastField(""), "");
  EXPECT_EQ(common::LastField("   "), "");
}

TEST(FieldAfterPrefix, CountsPiecesAfterTheFirstUnderscore) {
  const char* stage = "AddScoresToStudentTemplate_12_+5_2_24";
  EXPECT_EQ(common::FieldAfterPrefix(stage, 1), "12");
  EXPECT_EQ(common::FieldAfterPrefix(stage, 2), "+5");
  EXPECT_EQ(common::FieldAfterPrefix(stage, 3), "2");
  EXPECT_EQ(common::FieldAfterPrefix(stage, 4), "24");
  // Only four pieces follow the name, so piece 5 is past the end and comes back empty instead of
  // failing.
  EXPECT_EQ(common::FieldAfterPrefix(stage, 5), "");
  EXPECT_EQ(common::FieldAfterPrefix("addTemplateCriteria_7", 1), "7");
}

TEST(Split, KeepsEmptyPieces) {
  // Three separators give four pieces: the adjacent pair encloses an empty one and the trailing
  // one leaves another at the end.
  EXPECT_EQ(common::Split("a\n\nb\n", "\n"), (std::vector<std::string>{"a", "", "b", ""}));
  // Unlike Fields, an empty input still yields one piece.
  EXPECT_EQ(common::Split("", "\n"), (std::vector<std::string>{""}));
}

TEST(ToLowerLetters, LowersLatinRussianAndKazakhCapitalsAndNothingElse) {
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
      {"\xD0A", "\xD0a"},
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
  // The blanks and line break between the two numbers survive.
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
  // These are the first two bytes of a three-byte character. Each is replaced on its own, hence
  // two U+FFFD.
  EXPECT_EQ(common::ToValidUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(common::ToValidUtf8("ok ✅"), "ok ✅");
}

TEST(Utf16Length, CountsSurrogatePairsAsTwo) {
  EXPECT_EQ(common::Utf16Length("abc"), 3u);
  EXPECT_EQ(common::Utf16Length("Ж"), 1u);
  EXPECT_EQ(common::Utf16Length("📚"), 2u);
}

// The limit counts UTF-16 units but the result counts UTF-8 bytes. With limit 3, "a" takes one
// unit and the emoji two, which is 1 + 4 = 5 bytes.
TEST(Utf16Prefix, NeverEndsInsideACharacter) {
  EXPECT_EQ(common::Utf16Prefix("abc", 2), 2u);
  EXPECT_EQ(common::Utf16Prefix("a📚b", 2), 1u);  // the emoji needs two units
  EXPECT_EQ(common::Utf16Prefix("a📚b", 3), 5u);
  EXPECT_EQ(common::Utf16Prefix("ЖЖ", 1), 2u);
  EXPECT_EQ(common::Utf16Prefix("a\xFF"
                                "b",
                                2),
            2u);  // an invalid byte counts as one unit
  // A limit beyond the end gives the whole length.
  EXPECT_EQ(common::Utf16Prefix("abc", 10), 3u);
}

}  // namespace
