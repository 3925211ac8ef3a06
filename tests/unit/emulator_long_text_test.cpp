/*
 * Checks how SplitLongText divides a text into parts of at most kMaxTextUnits UTF-16 units. Small
 * builders make long inputs from repeated pieces and numbered names, and one table pairs each
 * input with the exact parts it must yield. A single loop splits every input and compares the
 * number of parts, then the size and content of each. The same builders make the input and the
 * wanted parts, so a wanted cut reads as a range of names or a count of letters.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "emulator/long_text.h"

namespace emulator {
namespace {

// The count is of pieces, not of units or bytes: "ж\n" taken 2048 times is 4096 units but 6144
// bytes.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A class list: Cyrillic names of 29 characters each (58 bytes), so that one
// line with its break takes 30 units and 136 lines fit in a message.
std::vector<std::string> ClassList(int pupils) {
  // Numbers are padded to three digits, which keeps all the names equally long up to 999 pupils.
  std::vector<std::string> names;
  for (int i = 1; i <= pupils; ++i)
    names.push_back(fmt::format("Нурланова Айгерим Ученица {:03}", i));
  return names;
}

// Joins the names from 'from' up to but not including 'to', with a break between names and none
// after the last: 136 names give 136 * 29 + 135 = 4079 units.
std::string Lines(const std::vector<std::string>& names, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += (i == from ? "" : "\n") + names[i];
  return text;
}

TEST(SplitLongText, CutsAtTheLastLineBreakInReachOrElseBetweenCharactersAtTheLimit) {
  const auto two = ClassList(200);
  const auto three = ClassList(400);
  // The wanted parts rest on these two sums: 136 names fit under 4,096 units and the 137th would
  // make 4,109, so the cut must fall after 136.
  ASSERT_EQ(common::Utf16Length(Lines(two, 0, 136)), 4079u);
  ASSERT_EQ(common::Utf16Length(Lines(two, 0, 137)), 4109u);
  const std::string book = "📚";  // two UTF-16 units
  struct {
    const char* what;
    std::string text;
    std::vector<std::string> parts;
  } cases[] = {
      {"a short answer is one message", "8\n4", {"8\n4"}},
      {"exactly 4,096 units, line breaks and all, is one message",
       Repeat("ж\n", 2048),
       {Repeat("ж\n", 2048)}},
      {"a class list of 200 goes in two, each ending with a whole name",
       Lines(two, 0, 200),
       {Lines(two, 0, 136), Lines(two, 136, 200)}},
      {"a class list of 400 goes in three",
       Lines(three, 0, 400),
       {Lines(three, 0, 136), Lines(three, 136, 272), Lines(three, 272, 400)}},
      {"a break right after the limit ends the part and is not repeated",
       Repeat("a", 4096) + "\nend",
       {Repeat("a", 4096), "end"}},
      {"a single long line is cut at the limit",
       Repeat("a", 10000),
       {Repeat("a", 4096), Repeat("a", 4096), Repeat("a", 1808)}},
      {"Cyrillic is cut at 4,096 letters, not bytes",
       Repeat("ж", 5000),
       {Repeat("ж", 4096), Repeat("ж", 904)}},
      {"lines before a long line make a part of their own",
       "Итог\n" + Repeat("ж", 5000),
       {"Итог", Repeat("ж", 4096), Repeat("ж", 904)}},
      {"an emoji that would straddle the limit goes whole into the next part",
       Repeat("a", 4095) + book + "b",
       {Repeat("a", 4095), book + "b"}},
      {"an emoji that ends at the limit stays",
       Repeat("a", 4094) + book + "b",
       {Repeat("a", 4094) + book, "b"}},
      {"a break at the very start leaves no empty message",
       "\n" + Repeat("a", 5000),
       {Repeat("a", 4096), Repeat("a", 904)}},
      {"an empty text is no message", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parts = SplitLongText(c.text);
    // A differing count has to stop the test here, since the loop below indexes c.parts by the
    // size of parts.
    ASSERT_EQ(parts.size(), c.parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_LE(common::Utf16Length(parts[i]), kMaxTextUnits);
      // Texts of thousands of letters are compared without printing them.
      EXPECT_TRUE(parts[i] == c.parts[i])
          << "part " << i + 1 << ": " << common::Utf16Length(parts[i]) << " units, "
          << common::Utf16Length(c.parts[i]) << " wanted";
    }
  }
}

}  // namespace
}  // namespace emulator
