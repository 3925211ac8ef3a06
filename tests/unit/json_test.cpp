#include "common/json.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonEncoding, EscapesMarkupCharactersAndControlCharacters) {
  std::string out;
  common::json::AppendString(out, "Tom & Jerry <b>\"q\"\\\n\t\x01");
  EXPECT_EQ(out, R"("Tom \u0026 Jerry \u003cb\u003e\"q\"\\\n\t\u0001")");
}

TEST(JsonEncoding, ReplacesInvalidUtf8InsteadOfFailing) {
  EXPECT_EQ(common::json::EncodeStringArray({"a\xFF"}), "[\"a\xEF\xBF\xBD\"]");
}

TEST(JsonEncoding, WritesNumbersInTheirShortestForm) {
  struct {
    double value;
    const char* want;
  } cases[] = {
      {8, "8"},
      {-3, "-3"},
      {0, "0"},
      {0.5, "0.5"},
      {2.75, "2.75"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1e-7, "1e-7"},
      {0.000001, "0.000001"},
      {123456789012, "123456789012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out;
    common::json::AppendNumber(out, c.value);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonEncoding, WritesCompactArrays) {
  EXPECT_EQ(common::json::EncodeStringArray({"Writing 10", " Speaking 10 "}),
            R"(["Writing 10"," Speaking 10 "])");
  EXPECT_EQ(common::json::EncodeStringArray({}), "[]");
  EXPECT_EQ(common::json::EncodeIntArray({8, 10, -4}), "[8,10,-4]");
}

TEST(JsonDecoding, ReadsListsAndRefusesOtherShapes) {
  EXPECT_EQ(*common::json::DecodeStringArray(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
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

}  // namespace
