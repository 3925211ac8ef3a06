#include <gtest/gtest.h>

#include <string>

#include "models/xlsx.h"

namespace models {
namespace {

TEST(EncodeXLSXRequest, WritesCompactMembersInOrder) {
  XLSXRequest request;
  request.Header = std::vector<std::string>{"7", "2", "CHSB"};
  request.Criteria = std::vector<std::string>{"Writing 10", "Speaking 10"};
  request.Students = std::vector<XLSXStudent>{{"Ann", std::vector<double>{8, 9}},
                                              {"Ben", std::vector<double>{10, 10}}};
  EXPECT_EQ(EncodeXLSXRequest(request),
            R"({"header":["7","2","CHSB"],"criteria":["Writing 10","Speaking 10"],)"
            R"("students":[{"name":"Ann","points":[8,9]},{"name":"Ben","points":[10,10]}]})");
}

TEST(EncodeXLSXRequest, EscapesMarkupCharactersAndWritesNumbersInShortestForm) {
  XLSXRequest request;
  request.Header = std::vector<std::string>{"<b>"};
  request.Criteria = std::vector<std::string>{};
  request.Students =
      std::vector<XLSXStudent>{{"Tom & Jerry", std::vector<double>{-3, 1e21, 0.5, 1e20}}};
  EXPECT_EQ(
      EncodeXLSXRequest(request),
      R"({"header":["\u003cb\u003e"],"criteria":[],)"
      R"("students":[{"name":"Tom \u0026 Jerry","points":[-3,1e+21,0.5,100000000000000000000]}]})");
}

TEST(EncodeXLSXRequest, WritesAbsentListsAsNullAndEmptyListsAsBrackets) {
  EXPECT_EQ(EncodeXLSXRequest(XLSXRequest{}), R"({"header":null,"criteria":null,"students":null})");

  XLSXRequest empty;
  empty.Header = std::vector<std::string>{};
  empty.Criteria = std::vector<std::string>{};
  empty.Students = std::vector<XLSXStudent>{{"Ann", std::nullopt}, {"Ben", std::vector<double>{}}};
  EXPECT_EQ(EncodeXLSXRequest(empty),
            R"({"header":[],"criteria":[],)"
            R"("students":[{"name":"Ann","points":null},{"name":"Ben","points":[]}]})");
}

TEST(DecodeURL, AcceptsObjectsAndRefusesEverythingElse) {
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    std::string url;  // when ok
  } cases[] = {
      {"exact spelling", R"({"URL":"http://h/files/a.xlsx"})", true, "http://h/files/a.xlsx"},
      {"lower case", R"({"url":"http://h/x"})", true, "http://h/x"},
      {"mixed case", R"({"Url":"http://h/x","size":5})", true, "http://h/x"},
      {"exact spelling wins", R"({"url":"http://h/low","URL":"http://h/exact"})", true,
       "http://h/exact"},
      {"empty object", "{}", true, ""},
      {"null member", R"({"URL":null})", true, ""},
      {"null body", "null", true, ""},
      {"array", "[]", false, ""},
      {"string", R"("str")", false, ""},
      {"number", "5", false, ""},
      {"empty body", "", false, ""},
      {"html page", "<html><body>502 Bad Gateway</body></html>", false, ""},
      {"number member", R"({"URL":5})", false, ""},
      {"object member", R"({"url":{"href":"x"}})", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = DecodeURL(c.body);
    ASSERT_EQ(result.has_value(), c.ok) << (result ? result->URL : result.error().text);
    if (c.ok) {
      EXPECT_EQ(result->URL, c.url);
    } else {
      EXPECT_EQ(result.error().kind, common::ErrorKind::kJson);
      EXPECT_FALSE(result.error().text.empty());
    }
  }
}

TEST(DecodeURL, QuotesTheStartOfAnHtmlPageInItsError) {
  auto result = DecodeURL("<html>\n<body>502 Bad Gateway</body></html>");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().text.find("not JSON"), std::string::npos) << result.error().text;
  EXPECT_NE(result.error().text.find("<html> <body>502 Bad Gateway"), std::string::npos)
      << result.error().text;
}

}  // namespace
}  // namespace models
