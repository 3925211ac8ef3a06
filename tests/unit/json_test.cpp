/*
 * Checks the JSON helpers against exact bytes and values. The encoding tests fix the escapes and
 * the layout without blanks; the decoding tests run tables of accepted and refused texts through
 * functions that return either a list or an error.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(JsonEncoding, EscapesQuotesBackslashesAndControlCharactersAndMendsBadUtf8) {
  EXPECT_EQ(common::json::EncodeString("Tom & Jerry <b>\"q\"\\\n\t\x01"),
            R"("Tom & Jerry <b>\"q\"\\\n\t\u0001")");
  // Each of the two invalid bytes becomes a U+FFFD character of its own (EF BF BD), so a bad run
  // is not folded into one.
  EXPECT_EQ(common::json::EncodeStringArray({"a\xFF\xFE"}), "[\"a\xEF\xBF\xBD\xEF\xBF\xBD\"]");
}

TEST(JsonEncoding, WritesCompactArrays) {
  EXPECT_EQ(common::json::EncodeStringArray({"Writing 10", " Speaking 10 "}),
            R"(["Writing 10"," Speaking 10 "])");
  EXPECT_EQ(common::json::EncodeStringArray({}), "[]");
  EXPECT_EQ(common::json::EncodeIntArray({8, 10, -4}), "[8,10,-4]");
}

TEST(JsonDecoding, ReadsListsAndRefusesOtherShapes) {
  EXPECT_EQ(*common::json::DecodeStringArray(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
  // null counts as an empty list, unlike the empty text, which is refused below.
  EXPECT_TRUE(common::json::DecodeStringArray("null")->empty());
  EXPECT_EQ(*common::json::DecodeNumberArray("[8, 9.5, -3]"), (std::vector<double>{8, 9.5, -3}));
  for (const char* bad : {"", "{", "{}", "\"a\"", "[1]", "[\"a\",2]", "[null]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(common::json::DecodeStringArray(bad).has_value());
  }
  for (const char* bad : {"", "[\"8\"]", "[true]", "5", "[1,"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(common::json::DecodeNumberArray(bad).has_value());
  }
}

TEST(JsonDecoding, ReadsStoredPointsAsWholeNumbersAndRefusesTheRest) {
  // A whole number may be written as 8.0 or 1e2, which give 8 and 100, while 8.5 is refused.
  // 9223372036854775807 still fits; one more is refused rather than wrapped or rounded.
  struct Case {
    const char* stored;
    bool ok;
    std::vector<std::int64_t> points;  // when ok
  } cases[] = {
      {"[8, 10, 4]", true, {8, 10, 4}},
      {"[-3,50]", true, {-3, 50}},
      {"[9223372036854775807,-9223372036854775808]", true, {INT64_MAX, INT64_MIN}},
      {"[8.0, 1e2]", true, {8, 100}},
      {"[]", true, {}},
      {"null", true, {}},
      {"", false, {}},
      {"[8.5]", false, {}},
      {"[9223372036854775808]", false, {}},
      {"[1e300]", false, {}},
      {"[\"8\"]", false, {}},
      {"[true]", false, {}},
      {"{\"a\":1}", false, {}},
      {"[8,", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto points = common::json::DecodeIntArray(c.stored);
    ASSERT_EQ(points.has_value(), c.ok) << (points ? "" : points.error().text);
    if (c.ok) {
      EXPECT_EQ(*points, c.points);
    } else {
      // A refusal has to carry the JSON kind, whatever its cause.
      EXPECT_EQ(points.error().kind, common::ErrorKind::kJson);
    }
  }
}

}  // namespace
