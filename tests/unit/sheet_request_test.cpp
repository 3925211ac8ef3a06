#include <gtest/gtest.h>

#include <string>

#include "sheet/request.h"

namespace sheet {
namespace {

TEST(ParseCriterion, SplitsATrailingWholeNumberOffAsTheMaximum) {
  struct Case {
    const char* line;
    const char* heading;
    std::optional<std::int64_t> max;
  } cases[] = {
      {"Writing 10", "Writing (10)", 10},
      {"Reading and listening 25", "Reading and listening (25)", 25},
      {"Writing\t10", "Writing (10)", 10},
      {"Writing 10 ", "Writing (10)", 10},
      {"Speaking +5", "Speaking (5)", 5},
      {"Oral 0", "Oral (0)", 0},
      {"Essay", "Essay", std::nullopt},
      {"10", "10", std::nullopt},
      {"Task -1", "Task -1", std::nullopt},
      {"Writing 1e3", "Writing 1e3", std::nullopt},
      {"Writing 10.5", "Writing 10.5", std::nullopt},
      {"Writing 99999999999999999999", "Writing 99999999999999999999", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Criterion criterion = ParseCriterion(c.line);
    EXPECT_EQ(CriterionHeading(criterion), c.heading);
    EXPECT_EQ(criterion.max, c.max);
    EXPECT_EQ(criterion.line, c.line);
  }
}

TEST(ParseMarkSheet, ReadsTheBotsRequest) {
  auto sheet = ParseMarkSheet(
      R"({"header":["7","2","CHSB"],"criteria":["Writing 10","Speaking 10"],)"
      R"("students":[{"name":"Ann","points":[8,9]},{"name":"Tom \u0026 Jerry","points":[10]}]})");
  ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
  EXPECT_EQ(sheet->header, (std::vector<std::string>{"7", "2", "CHSB"}));
  ASSERT_EQ(sheet->criteria.size(), 2u);
  EXPECT_EQ(sheet->criteria[1].name, "Speaking");
  ASSERT_EQ(sheet->students.size(), 2u);
  EXPECT_EQ(sheet->students[0].name, "Ann");
  EXPECT_EQ(sheet->students[0].points, (std::vector<double>{8, 9}));
  EXPECT_EQ(sheet->students[1].name, "Tom & Jerry");
  EXPECT_EQ(sheet->students[1].points, (std::vector<double>{10}));
}

TEST(ParseMarkSheet, CountsNullAndMissingListsAsEmpty) {
  for (const char* body : {"{}", R"({"header":null,"criteria":null,"students":null})",
                           R"({"header":[],"criteria":[],"students":[],"extra":{"x":1}})"}) {
    SCOPED_TRACE(body);
    auto sheet = ParseMarkSheet(body);
    ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
    EXPECT_TRUE(sheet->header.empty());
    EXPECT_TRUE(sheet->criteria.empty());
    EXPECT_TRUE(sheet->students.empty());
  }
  auto sheet = ParseMarkSheet(R"({"criteria":["a"],"students":[{"name":"A","points":null}]})");
  ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
  EXPECT_TRUE(sheet->students.at(0).points.empty());
}

std::string ManyStudents(std::size_t n) {
  std::string body = R"({"criteria":["a"],"students":[)";
  for (std::size_t i = 0; i < n; ++i) body += std::string(i ? "," : "") + R"({"name":"S"})";
  return body + "]}";
}

std::string ManyCriteria(std::size_t n) {
  std::string body = R"({"criteria":[)";
  for (std::size_t i = 0; i < n; ++i) body += std::string(i ? "," : "") + R"("c 1")";
  return body + "]}";
}

TEST(ParseMarkSheet, RefusesBadBodiesNamingWhatIsWrong) {
  const std::string one = R"({"criteria":["a 5"],"students":[{"name":"A","points":)";
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* mentions;
  } cases[] = {
      {"empty body", "", 400, "not valid JSON"},
      {"plain text", "hello", 400, "not valid JSON"},
      {"truncated JSON", R"({"header":["7")", 400, "not valid JSON"},
      {"array at the top", "[]", 400, "must be a JSON object"},
      {"null at the top", "null", 400, "must be a JSON object"},
      {"header not a list", R"({"header":"7"})", 400, "header must be a list"},
      {"header entry not a text", R"({"header":["7",2]})", 400, "header[1]"},
      {"criterion null", R"({"criteria":[null]})", 400, "criteria[0]"},
      {"students an object", R"({"students":{}})", 400, "students must be a list"},
      {"student a number", R"({"students":[5]})", 400, "students[0] is a number"},
      {"student without a name", R"({"students":[{"points":[]}]})", 400,
       "students[0].name is missing"},
      {"name a number", R"({"students":[{"name":5}]})", 400, "students[0].name"},
      {"points a text", one + R"("8"}]})", 400, "students[0].points must be a list"},
      {"point a text", one + R"(["8"]}]})", 400, "students[0].points[0] is a string"},
      {"point a boolean", one + R"([true]}]})", 400, "students[0].points[0] is a boolean"},
      {"more points than criteria", one + R"([1,2]}]})", 400, "students[0].points has 2"},
      {"overflowing point", one + R"([1e999]}]})", 400, "not valid JSON"},
      {"name too long", R"({"students":[{"name":")" + std::string(40000, 'x') + R"("}]})", 400,
       "students[0].name is longer"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), 400,
       "must be a JSON object"},
      {"too many students", ManyStudents(1001), 413, "too many students"},
      {"too many criteria", ManyCriteria(101), 413, "too many criteria"},
      {"body over a mebibyte", R"({"header":[")" + std::string(1 << 20, 'x') + R"("]})", 413,
       "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = ParseMarkSheet(c.body);
    ASSERT_FALSE(sheet.has_value());
    EXPECT_EQ(sheet.error().status, c.status);
    EXPECT_NE(sheet.error().message.find(c.mentions), std::string::npos) << sheet.error().message;
  }
}

TEST(ParseMarkSheet, AcceptsTheLargestAllowedRequest) {
  EXPECT_TRUE(ParseMarkSheet(ManyStudents(1000)).has_value());
  EXPECT_TRUE(ParseMarkSheet(ManyCriteria(100)).has_value());
}

}  // namespace
}  // namespace sheet
