// Splitting screens that are too big for one Telegram message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "handlers/class_screens.h"
#include "handlers/screen.h"

namespace {

using handlers::kMaxMessageButtons;
using handlers::kMaxMessageUnits;
using handlers::ScreenPart;
using telegram::InlineButton;
using telegram::InlineKeyboard;

// The count is of pieces, not bytes: 5000 times "€" is 15000 bytes of UTF-8 but 5000 UTF-16 code
// units, and the limits on text below are measured in those units.
std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Rows of one button each, "b<n>", numbered from first.
InlineKeyboard SingleRows(std::size_t count, std::size_t first = 0) {
  InlineKeyboard keyboard;
  for (std::size_t i = first; i < first + count; ++i) {
    keyboard.push_back({InlineButton{"b" + std::to_string(i), "d" + std::to_string(i)}});
  }
  return keyboard;
}

std::size_t Buttons(const InlineKeyboard& keyboard) {
  std::size_t count = 0;
  for (const auto& row : keyboard) count += row.size();
  return count;
}

// A part without buttons is counted as 0 bytes, since otherwise the encoding of an empty keyboard
// would be charged to it.
std::size_t MarkupBytes(const InlineKeyboard& keyboard) {
  return keyboard.empty() ? 0 : telegram::EncodeMarkup(keyboard).size();
}

// What every split must keep: each part within the limits with visible text,
// whole lines, the rows in their order and never split, the keyboard below
// the text, and (where nothing blank was dropped) the text itself.
void ExpectFaithful(std::string_view text, const InlineKeyboard& keyboard,
                    const std::vector<ScreenPart>& parts, bool text_kept = true) {
  // ASSERT leaves only this helper, not the test that called it. It has to come first, because
  // with no parts the loop would check nothing.
  ASSERT_FALSE(parts.empty());
  std::string joined;
  InlineKeyboard rows;
  bool keyboard_started = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    const auto& part = parts[i];
    EXPECT_LE(common::Utf16Length(part.text), kMaxMessageUnits);
    EXPECT_LE(Buttons(part.keyboard), kMaxMessageButtons);
    EXPECT_LE(MarkupBytes(part.keyboard), handlers::kMaxMarkupBytes);
    for (const auto& row : part.keyboard) EXPECT_LE(row.size(), handlers::kMaxRowButtons);
    // This holds for continuation parts as well, so their marker must itself be visible text.
    EXPECT_FALSE(common::TrimSpace(part.text).empty());
    // A cut inside a multi-byte character would leave stray bytes at the end of one part and the
    // start of the next. ToValidUtf8 would change those, so an unchanged result shows that the cut
    // fell between characters.
    EXPECT_EQ(common::ToValidUtf8(part.text), part.text) << "a UTF-8 sequence was torn";
    // Once a part has carried buttons, each later one must too. Button counts of 0, 0, 3 pass,
    // while 3, 0 fails at the second part.
    if (keyboard_started) {
      EXPECT_FALSE(part.keyboard.empty()) << "a gap in the keyboard";
    }
    keyboard_started = keyboard_started || !part.keyboard.empty();
    // The marker is not in the input, so it stays out of the joined text. SplitScreen is not told
    // a language, which is why the English text is compared even for screens rendered in another
    // one.
    if (part.text != handlers::English(handlers::Text::kContinuation)) joined += part.text;
    rows.insert(rows.end(), part.keyboard.begin(), part.keyboard.end());
  }
  // Equality of the whole list catches lost, repeated, reordered and divided rows at once. It also
  // means this helper suits only keyboards whose rows and labels the split leaves as they are, not
  // rows of more than eight buttons.
  EXPECT_EQ(rows, keyboard);
  if (text_kept) {
    EXPECT_EQ(joined, text);
  }
}

// The expected outcome of a split in numbers, so that a table can state it without spelling out
// long texts. The last field has a default, so cases without continuation parts can leave it out.
struct Shape {
  std::size_t units;
  std::size_t buttons;
  bool continuation = false;  // the part's text is the continuation marker
  bool operator==(const Shape&) const = default;
};

std::vector<Shape> Shapes(const std::vector<ScreenPart>& parts) {
  std::vector<Shape> shapes;
  for (const auto& part : parts) {
    shapes.push_back({common::Utf16Length(part.text), Buttons(part.keyboard),
                      part.text == handlers::English(handlers::Text::kContinuation)});
  }
  return shapes;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the namespace of Shape. Without it the failure message would show raw bytes.
void PrintTo(const Shape& shape, std::ostream* os) {
  *os << "{" << shape.units << " units, " << shape.buttons << " buttons"
      << (shape.continuation ? ", continuation" : "") << "}";
}

// The cases sit right on the limits: 4095 letters and a line break make 4096 units, and so do 2048
// books of two units each, although those take 8192 bytes. Comparing whole parts also shows that
// spaces, tabs and a missing final line break are left alone.
TEST(SplitScreenTest, AScreenWithinTheLimitsIsOneUnchangedPart) {
  struct Case {
    const char* what;
    std::string text;
    InlineKeyboard keyboard;
  } cases[] = {
      {"a short screen", "-- Your classes -- \n\n\t\tYou don't have classes.", SingleRows(2)},
      {"exactly 4096 code units", Repeat("x", 4095) + "\n", SingleRows(1)},
      {"4096 code units of surrogate pairs", Repeat("📚", 2048), {}},
      {"exactly 100 buttons", "text", SingleRows(100)},
      {"a text that ends without a line break and no keyboard", "a\nb", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(handlers::SplitScreen(c.text, c.keyboard),
              (std::vector<ScreenPart>{{c.text, c.keyboard}}));
  }
}

// Where a break is unit 4097, the first part is already full, so "\nend" opens the next with 4
// units. "head\n" goes out alone with 5 units, as the long line after it is not used to fill the
// rest of that part. With "a" before the emoji, 2047 pairs reach 1 + 4094 = 4095; one more would
// make 4097, so 953 pairs, 1906 units, are left.
TEST(SplitScreenTest, SplitsTextAtLineBreaksAndInsideALineOnlyWhenItAloneIsTooLong) {
  const std::string line50 = Repeat("y", 49) + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<Shape> shapes;
  } cases[] = {
      // 81 lines of 50 units fit in 4050; the 82nd would not.
      {"lines of 50 units", Repeat(line50, 100), {{4050, 0}, {950, 0}}},
      {"a break right after the limit", Repeat("x", 4096) + "\nend", {{4096, 0}, {4, 0}}},
      {"one long ASCII line", Repeat("a", 10000), {{4096, 0}, {4096, 0}, {1808, 0}}},
      {"a short line before a long one",
       "head\n" + Repeat("a", 5000),
       {{5, 0}, {4096, 0}, {904, 0}}},
      {"three-byte characters", Repeat("€", 5000), {{4096, 0}, {904, 0}}},
      {"surrogate pairs are never separated", "a" + Repeat("😀", 3000), {{4095, 0}, {1906, 0}}},
      {"invalid bytes count as one unit each", Repeat("\xFF", 4097), {{4096, 0}, {1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parts = handlers::SplitScreen(c.text, {});
    EXPECT_EQ(Shapes(parts), c.shapes);
    // Invalid bytes are Telegram's to replace; only their count matters here.
    if (common::ToValidUtf8(c.text) == c.text) ExpectFaithful(c.text, {}, parts);
  }
}

TEST(SplitScreenTest, EveryPartButTheLastEndsWithTheLineBreakItWasSplitAt) {
  std::string text;
  // The lines are 36 to 38 units long, depending on the digits, so the cuts do not fall at a
  // regular distance. Together they make 11290 units, too many for two parts.
  for (int i = 0; i < 300; ++i) text += "\t\t" + std::to_string(i) + ") " + Repeat("n", 30) + "\n";
  auto parts = handlers::SplitScreen(text, {});
  // With a single part the loop below would pass without checking anything.
  ASSERT_GT(parts.size(), 1u);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    EXPECT_EQ(parts[i].text.back(), '\n');
    EXPECT_EQ(parts[i + 1].text.substr(0, 2), "\t\t") << "part " << i + 1 << " starts mid-line";
  }
  ExpectFaithful(text, {}, parts);
}

TEST(SplitScreenTest, DropsPartsThatWouldHoldNothingButWhiteSpace) {
  // The blank line alone is longer than two full messages, so cutting it by length yields
  // stretches with nothing to show.
  std::string text = Repeat(" ", 9000) + "\nEnd";
  auto parts = handlers::SplitScreen(text, {});
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(common::TrimSpace(parts[0].text), "End");
  // The dropped blanks are missing from the joined text, so only the comparison with the input is
  // switched off; the other checks still apply.
  ExpectFaithful(text, {}, parts, /*text_kept=*/false);
}

// Both wide keyboards hold 101 buttons. With the pair first, 2 + 98 fill a part and one button is
// left; with the pair last, 99 are in place and the pair would make 101, so it moves and leaves
// 99. "Classes" is 7 units and the continuation marker 1.
TEST(SplitScreenTest, SpreadsRowsInOrderWithAtMostOneHundredButtonsPerMessage) {
  InlineKeyboard wide_first = {{InlineButton{"Add", "a"}, InlineButton{"Remove", "r"}}};
  auto rest = SingleRows(99);
  wide_first.insert(wide_first.end(), rest.begin(), rest.end());
  InlineKeyboard wide_last = SingleRows(99);
  wide_last.push_back({InlineButton{"Add", "a"}, InlineButton{"Remove", "r"}});
  // Forty lines of 100 units fit in 4096 and a forty-first would not, which gives 4000, 4000 and
  // 2000.
  std::string long_text = Repeat(Repeat("z", 99) + "\n", 100);  // 10000 units: three parts

  struct Case {
    const char* what;
    std::string text;
    InlineKeyboard keyboard;
    std::vector<Shape> shapes;
  } cases[] = {
      {"more button groups than text: continuation parts are added",
       "Classes",
       SingleRows(250),
       {{7, 100}, {1, 100, true}, {1, 50, true}}},
      {"a two-button row that would pass 100 moves whole to the next part",
       "Classes",
       wide_first,
       {{7, 100}, {1, 1, true}}},
      {"a two-button row at the end moves whole", "Classes", wide_last, {{7, 99}, {1, 2, true}}},
      {"more text than buttons: the keyboard stays under the last text",
       long_text,
       SingleRows(3),
       {{4000, 0}, {4000, 0}, {2000, 3}}},
      {"as many groups as text parts",
       long_text,
       SingleRows(300),
       {{4000, 100}, {4000, 100}, {2000, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parts = handlers::SplitScreen(c.text, c.keyboard);
    EXPECT_EQ(Shapes(parts), c.shapes);
    ExpectFaithful(c.text, c.keyboard, parts);
  }
}

TEST(SplitScreenTest, KeepsEveryPartsMarkupWithinTenThousandBytes) {
  // Labels of 60 Cyrillic letters: about 160 bytes a row, so 100 buttons
  // would be far over the limit.
  InlineKeyboard heavy;
  for (int i = 0; i < 250; ++i) {
    heavy.push_back({InlineButton{"Manage " + Repeat("ж", 60) + " - ID: " + std::to_string(i),
                                  "Manage class with ID " + std::to_string(i)}});
  }
  // Escapes count as they are sent: a quote takes two bytes, a control
  // character six.
  InlineKeyboard escaped;
  // Each label is 40 raw bytes but 20 x 2 + 20 x 6 = 160 once escaped. A hundred buttons are
  // within the count limit, so only a size measured on the encoded form forces this split.
  for (int i = 0; i < 100; ++i) {
    escaped.push_back({InlineButton{Repeat("\"\x01", 20), "d" + std::to_string(i)}});
  }
  struct Case {
    const char* what;
    InlineKeyboard keyboard;
  } cases[] = {{"long Cyrillic labels", heavy}, {"labels full of escapes", escaped}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // If the keyboard fitted in one message, more than one part would prove nothing about the byte
    // limit.
    ASSERT_GT(telegram::EncodeMarkup(c.keyboard).size(), handlers::kMaxMarkupBytes);
    auto parts = handlers::SplitScreen("Classes", c.keyboard);
    EXPECT_GT(parts.size(), 1u);
    ExpectFaithful("Classes", c.keyboard, parts);
  }
}

TEST(SplitScreenTest, CutsRowsWiderThanEightButtonsAndShortensOnlyLabelsTooHeavyForAnyMessage) {
  // The inner braces make one empty row, which wide[0] needs in order to exist. ExpectFaithful
  // cannot be used here, since 20 buttons come back as rows of 8, 8 and 4 rather than the row
  // passed in.
  InlineKeyboard wide = {{}};
  for (int i = 0; i < 20; ++i)
    wide[0].push_back({"b" + std::to_string(i), "d" + std::to_string(i)});
  auto parts = handlers::SplitScreen("Classes", wide);
  ASSERT_EQ(parts.size(), 1u);
  ASSERT_EQ(parts[0].keyboard.size(), 3u);
  EXPECT_EQ(parts[0].keyboard[0].size(), 8u);
  EXPECT_EQ(parts[0].keyboard[1].size(), 8u);
  EXPECT_EQ(parts[0].keyboard[2].size(), 4u);
  // Position 3 of the third row is button 8 + 8 + 3 = 19, so the last button is still last after
  // the cuts.
  EXPECT_EQ(parts[0].keyboard[2][3], (InlineButton{"b19", "d19"}));

  // One button whose label alone is over the limit still goes out, with its data.
  std::string label = Repeat("ё", 6000);
  InlineKeyboard heavy = {{InlineButton{"Add", "a"}},
                          {InlineButton{label, "Manage class with ID 7"}}};
  parts = handlers::SplitScreen("Classes", heavy);
  InlineKeyboard rows;
  for (const auto& part : parts) {
    EXPECT_LE(MarkupBytes(part.keyboard), handlers::kMaxMarkupBytes);
    rows.insert(rows.end(), part.keyboard.begin(), part.keyboard.end());
  }
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], (InlineButton{"Add", "a"}));
  EXPECT_EQ(rows[1][0].callback_data, "Manage class with ID 7");
  // The ellipsis is three bytes in UTF-8. Taking those off must leave a beginning of the original
  // label, so it was cut at its end and not otherwise altered.
  EXPECT_TRUE(label.starts_with(rows[1][0].text.substr(0, rows[1][0].text.size() - 3)));
  EXPECT_TRUE(rows[1][0].text.ends_with("…"));
  // Each "ё" is two bytes, so a cut by byte count alone could leave half a letter before the
  // ellipsis.
  EXPECT_EQ(common::ToValidUtf8(rows[1][0].text), rows[1][0].text);
}

// A screen in a language, as the executor splits it.
ScreenPart Rendered(handlers::Language language, const handlers::Reply& screen) {
  auto rendered = handlers::RenderReply(language, screen);
  return {rendered.text, std::get<InlineKeyboard>(rendered.markup)};
}

// The longest screens, in every language: Russian and Kazakh words are longer.
TEST(SplitScreenTest, ATeacherWithThreeHundredClassesSeesEveryLineAndEveryButton) {
  std::vector<models::Class> classes;
  for (std::int64_t id = 1; id <= 300; ++id) {
    classes.push_back({id, "Class " + Repeat("ы", 20) + std::to_string(id), 11, 5});
  }
  for (auto language : handlers::kLanguages) {
    SCOPED_TRACE(handlers::LanguageCode(language));
    auto screen = Rendered(language, handlers::ClassListScreen(classes));
    auto parts = handlers::SplitScreen(screen.text, screen.keyboard);
    // A lower bound, because long labels can reach the byte limit before a part has a hundred
    // buttons, and the words differ by language.
    EXPECT_GE(parts.size(), 4u);  // 301 buttons need four messages
    ExpectFaithful(screen.text, screen.keyboard, parts);
  }
}

TEST(SplitScreenTest, AClassOfFiveHundredStudentsWithLongNamesSeesEveryStudent) {
  std::vector<models::Student> students(500);
  for (std::size_t i = 0; i < students.size(); ++i) {
    // A name is 60 + 4 units plus its digits, the book counting as two. All 500 come to 33390
    // units, more than the 32768 that eight messages can hold, hence the bound of more than eight
    // parts below.
    students[i].Name = Repeat("Ä", 60) + " 📚 " + std::to_string(i);
  }
  for (auto language : handlers::kLanguages) {
    SCOPED_TRACE(handlers::LanguageCode(language));
    auto screen = Rendered(language, handlers::ClassCardScreen(7, {7, "9A", 9, 5}, students));
    auto parts = handlers::SplitScreen(screen.text, screen.keyboard);
    EXPECT_GT(parts.size(), 8u);
    ExpectFaithful(screen.text, screen.keyboard, parts);
    // The whole keyboard fits in one message, so it must stand undivided under the last piece of
    // text.
    EXPECT_EQ(parts.back().keyboard, screen.keyboard);
  }
}

}  // namespace
