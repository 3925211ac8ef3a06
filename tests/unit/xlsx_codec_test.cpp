/*
 * Checks the JSON a mark-sheet request is encoded to, and how an error reply is reduced to one
 * line. Several encoder tests compare the exact string, so member order and left-out members are
 * part of what they fix. Two also read the body back, one with a general JSON parser and one with
 * sheet::ParseMarkSheet, to show that the values survive the trip. Unset and empty lists are kept
 * apart because they are written differently.
 */
#include <gtest/gtest.h>

#include <climits>
#include <nlohmann/json.hpp>
#include <string>

#include "sheet/request.h"
#include "sheet_client/codec.h"

namespace sheet_client {
namespace {

TEST(EncodeXLSXRequest, WritesAnOlderBotsRequestWhenNothingNewIsSet) {
  XLSXRequest request;
  request.Header = std::vector<std::string>{"7", "2", "CHSB"};
  request.Criteria = std::vector<std::string>{"Writing 10", "Speaking 10"};
  request.Students = std::vector<XLSXStudent>{{"Ann", std::vector<std::int64_t>{8, 9}},
                                              {"Ben", std::vector<std::int64_t>{10, 10}}};
  EXPECT_EQ(EncodeXLSXRequest(request),
            R"({"header":["7","2","CHSB"],"criteria":["Writing 10","Speaking 10"],)"
            R"("students":[{"name":"Ann","points":[8,9]},{"name":"Ben","points":[10,10]}]})");
}

TEST(EncodeXLSXRequest, WritesEveryMemberInTheRequestsOrder) {
  XLSXRequest request;
  request.Header = std::vector<std::string>{"7", "2", "CHSB"};
  request.Criteria = std::vector<std::string>{"Writing 10"};
  // Three states of a student: points set, so the list is written; absent, so "absent":true takes
  // the place of points; neither, so points is written as null.
  request.Students = std::vector<XLSXStudent>{
      {"Ann", std::vector<std::int64_t>{8}},
      {"Ben", std::nullopt, /*Absent=*/true},
      {"Cid", std::nullopt},
  };
  request.Class = "7А";
  request.Template = "Итоговая работа";
  request.Date = std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{3},
                                             std::chrono::day{4}};
  // Set as title then absent, but expected as absent then title: labels are written in key order.
  request.Labels = {{"title", "Ведомость"}, {"absent", "отс."}};
  EXPECT_EQ(EncodeXLSXRequest(request),
            R"({"header":["7","2","CHSB"],"criteria":["Writing 10"],)"
            R"("students":[{"name":"Ann","points":[8]},{"name":"Ben","absent":true},)"
            R"({"name":"Cid","points":null}],"class":"7А","template":"Итоговая работа",)"
            R"("date":"2026-03-04","labels":{"absent":"отс.","title":"Ведомость"}})");
}

TEST(EncodeXLSXRequest, KeepsEveryPointAWholeNumberAndEveryTextReadable) {
  XLSXRequest request;
  request.Header = std::vector<std::string>{"<b>"};
  request.Criteria = std::vector<std::string>{};
  // The extremes need all 64 bits. A double holds every whole number only up to 2^53, so a detour
  // through floating point would alter INT64_MAX. The search below runs on the raw text because
  // that shows the digits as sent.
  request.Students = std::vector<XLSXStudent>{
      {"Tom & Jerry \"Q\"\n", std::vector<std::int64_t>{-3, 0, INT64_MAX, INT64_MIN}},
      {"bad \xff byte", std::vector<std::int64_t>{}},
      {"cut \xE7\xA3 short", std::vector<std::int64_t>{}}};
  std::string body = EncodeXLSXRequest(request);
  EXPECT_NE(body.find("[-3,0,9223372036854775807,-9223372036854775808]"), std::string::npos)
      << body;
  // Equivalent JSON is all the service needs: read it back.
  auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a failed parse returns a discarded value, so the test has to stop here
  // before indexing into it.
  ASSERT_FALSE(doc.is_discarded()) << body;
  EXPECT_EQ(doc["header"][0], "<b>");
  EXPECT_EQ(doc["students"][0]["name"], "Tom & Jerry \"Q\"\n");
  EXPECT_EQ(doc["students"][0]["points"][2].get<std::int64_t>(), INT64_MAX);
  // Each invalid byte one U+FFFD, as everywhere else in the bot.
  EXPECT_EQ(doc["students"][1]["name"], "bad \xEF\xBF\xBD byte");
  // E7 A3 opens a three-byte character that the blank cuts short: two bytes, two U+FFFD, and the
  // blank itself survives.
  EXPECT_EQ(doc["students"][2]["name"], "cut \xEF\xBF\xBD\xEF\xBF\xBD short");
}

TEST(EncodeXLSXRequest, WritesAbsentListsAsNullAndEmptyListsAsBrackets) {
  // A default request leaves its three lists unset, which is written as null. The second request
  // sets them, so a list with no entries becomes [] instead, and the same holds for a student's
  // points.
  EXPECT_EQ(EncodeXLSXRequest(XLSXRequest{}), R"({"header":null,"criteria":null,"students":null})");

  XLSXRequest empty;
  empty.Header = std::vector<std::string>{};
  empty.Criteria = std::vector<std::string>{};
  empty.Students =
      std::vector<XLSXStudent>{{"Ann", std::nullopt}, {"Ben", std::vector<std::int64_t>{}}};
  EXPECT_EQ(EncodeXLSXRequest(empty),
            R"({"header":[],"criteria":[],)"
            R"("students":[{"name":"Ann","points":null},{"name":"Ben","points":[]}]})");
}

// What the bot sends is what the service reads: the notes go when any is
// written, and a request without them is the one it has always been.
TEST(EncodeXLSXRequest, TheServiceReadsTheNotesBackAndARequestWithoutThemIsUnchanged) {
  XLSXRequest request;
  request.Header = std::vector<std::string>{"7", "2", "CHSB"};
  request.Criteria = std::vector<std::string>{"Writing 10"};
  request.Students = std::vector<XLSXStudent>{{"Ann", std::vector<std::int64_t>{8}}};
  // Serves as the baseline for the rest of the test: both the empty-note check and the table
  // compare against this string.
  const std::string without = EncodeXLSXRequest(request);
  EXPECT_EQ(without, R"({"header":["7","2","CHSB"],"criteria":["Writing 10"],)"
                     R"("students":[{"name":"Ann","points":[8]}]})");
  request.Notes.Correction = "";
  EXPECT_EQ(EncodeXLSXRequest(request), without) << "empty notes are not sent";

  const struct {
    const char* name;
    XLSXNotes notes;
  } cases[] = {
      {"all three", {"Дроби:\n«=1/2»", "Мало практики", "Повторить\tдроби"}},
      {"only the last", {"", "", "=SUM(A1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request.Notes = c.notes;
    std::string body = EncodeXLSXRequest(request);
    // Taking the closing brace off the plain body and adding the notes member shows that notes
    // come straight after the students and change nothing before them.
    EXPECT_TRUE(body.starts_with(without.substr(0, without.size() - 1) + R"(,"notes":{)")) << body;
    auto sheet = sheet::ParseMarkSheet(body);
    // The checks below dereference the parsed sheet, so a refused body must end the test here,
    // with the parser's message.
    ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
    EXPECT_EQ(sheet->notes.difficulties, c.notes.Difficulties);
    EXPECT_EQ(sheet->notes.causes, c.notes.Causes);
    EXPECT_EQ(sheet->notes.correction, c.notes.Correction);
    ASSERT_EQ(sheet->students.size(), 1u);
    EXPECT_EQ(sheet->students[0].points, std::vector<std::int64_t>{8});
  }
}

TEST(ServiceError, QuotesTheServicesReasonOrTheStartOfAnythingElseOnOneLine) {
  // A JSON object whose error is a text yields that text; other bodies are quoted themselves.
  // Either way, runs of white space become single blanks. 200 letters come back as the first 80
  // plus "...", and a body of blanks alone is reported as "an empty body".
  struct {
    const char* name;
    std::string body;
    std::string want;
  } cases[] = {
      {"the service's error", R"({"error":"criteria[2]: not a text"})", "criteria[2]: not a text"},
      {"an error over lines", R"({"error":"two\nlines"})", "two lines"},
      {"an object without an error", R"({"URL":"http://h/x"})", R"({"URL":"http://h/x"})"},
      {"an error that is not a text", R"({"error":5})", R"({"error":5})"},
      {"an HTML page", "<html>\n<body>502 Bad Gateway</body></html>",
       "<html> <body>502 Bad Gateway</body></html>"},
      {"blanks only", " \n ", "an empty body"},
      {"a long body", std::string(200, 'a'), std::string(80, 'a') + "..."},
      {"bytes that are not UTF-8", "\xff\xfe", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServiceError(c.body), c.want);
  }
}

}  // namespace
}  // namespace sheet_client
