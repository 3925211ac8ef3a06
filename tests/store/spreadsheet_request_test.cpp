#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "db/classes.h"
#include "db/pool.h"
#include "db/templates.h"
#include "db/users.h"
#include "handlers/spreadsheet.h"
#include "support/fake_sheet_service.h"
#include "support/store_test.h"

namespace {

constexpr std::int64_t kTeacher = 1001;

class SpreadsheetRequest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    service_url = service.order_url();
    service.Answer(200, service.FileReply());
  }

  common::Result<std::string> Request(std::int64_t user, std::int64_t class_id,
                                      std::int64_t template_id) {
    return handlers::UseTemplateGetData(pool(), *client, service_url, user, class_id, template_id);
  }

  common::Result<db::Rows> Apply(const db::Statement& statement) {
    auto rows = pool().Query(statement);
    EXPECT_TRUE(rows) << rows.error().Logged();
    return rows;
  }

  // A template and a class with the given students and their stored points.
  std::pair<std::int64_t, std::int64_t> MarkSheet(
      const std::vector<std::pair<std::string, std::string>>& students,
      std::string criteria = R"(["Writing 10","Speaking 10"])") {
    models::Template tmpl;
    tmpl.ID = *db::NextTemplateID(pool());
    tmpl.Name = "Final";
    tmpl.UserID = kTeacher;
    tmpl.Header = {"7", "2", "CHSB"};
    tmpl.Criteria = std::move(criteria);
    Apply(db::AddTemplateStageFirst(tmpl));
    Apply(db::AddTemplateStageSecond(tmpl));
    auto class_id = *Apply(db::AddClass(kTeacher, "7A", 7))->Int64(0, 0);
    for (const auto& [name, points] : students) {
      models::Student student;
      student.ClassID = class_id;
      student.UserID = kTeacher;
      student.ID = *Apply(db::AddStudentToUser(kTeacher, class_id, name))->Int64(0, 0);
      student.Points = points;
      if (!points.empty()) Apply(db::InsertPointsToStudent(student));
    }
    return {class_id, tmpl.ID};
  }

  testsupport::FakeSheetService service;
  std::string service_url;
  std::unique_ptr<http::Client> client = *http::Client::Create({});
};

TEST_F(SpreadsheetRequest, PostsTheMarkSheetAsCompactJsonAndReturnsTheFetchedFile) {
  auto [class_id, template_id] = MarkSheet({{"Ann", "[8,9]"}, {"Ben", "[10,10]"}});
  auto workbook = Request(kTeacher, class_id, template_id);
  ASSERT_TRUE(workbook.has_value()) << workbook.error().text;
  EXPECT_EQ(*workbook, "PK-workbook");
  ASSERT_EQ(service.bodies().size(), 1u);
  EXPECT_EQ(service.bodies()[0],
            R"({"header":["7","2","CHSB"],"criteria":["Writing 10","Speaking 10"],)"
            R"("students":[{"name":"Ann","points":[8,9]},{"name":"Ben","points":[10,10]}]})");
  EXPECT_EQ(service.content_types()[0], "application/json");
}

TEST_F(SpreadsheetRequest, SendsNamesAsTypedAndPointsAsWholeNumbersNegativeOnesToo) {
  auto [class_id, template_id] = MarkSheet({{"Tom & Jerry <3>", "[-3,50]"}});
  ASSERT_TRUE(Request(kTeacher, class_id, template_id).has_value());
  auto body = nlohmann::json::parse(service.bodies()[0], nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(body.is_object()) << service.bodies()[0];
  EXPECT_EQ(body["students"][0]["name"], "Tom & Jerry <3>");
  EXPECT_EQ(body["students"][0]["points"].dump(), "[-3,50]");
}

TEST_F(SpreadsheetRequest, UsesWhateverTheServiceAnswersAsLongAsItNamesTheFile) {
  struct {
    const char* name;
    int order_status;
    std::string reply;  // {file} stands for the file's address
    int file_status;
    std::string file;
    bool want_ok;
    std::string want;  // the bytes, or a piece of the error's text
    int want_fetches;
  } cases[] = {
      {"lower-case member", 200, R"({"url":"{file}","other":1})", 200, "PK", true, "PK", 1},
      {"status 500 with a valid body", 500, R"({"URL":"{file}"})", 200, "PK", true, "PK", 1},
      {"a 404 fetch is delivered as it is", 200, R"({"URL":"{file}"})", 404, "gone", true, "gone",
       1},
      {"an empty file", 200, R"({"URL":"{file}"})", 200, "", true, "", 1},
      {"an empty object", 200, "{}", 200, "PK", false, "Get \"\"", 0},
      {"null", 200, "null", 200, "PK", false, "Get \"\"", 0},
      {"an HTML error page", 502, "<html><body>Bad gateway</body></html>", 200, "PK", false, "", 0},
      {"an array", 200, "[]", 200, "PK", false, "", 0},
      {"a number for the address", 200, R"({"URL":5})", 200, "PK", false, "", 0},
      {"a local file is never fetched", 200, R"({"URL":"file:///etc/passwd"})", 200, "PK", false,
       "Get", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto [class_id, template_id] = MarkSheet({{"Ann", "[8,9]"}});
    std::string reply = c.reply;
    if (auto at = reply.find("{file}"); at != std::string::npos)
      reply.replace(at, 6, service.file_url());
    service.Answer(c.order_status, reply);
    service.Serve(c.file_status, c.file);
    int fetches_before = service.fetches();
    auto workbook = Request(kTeacher, class_id, template_id);
    ASSERT_EQ(workbook.has_value(), c.want_ok) << (workbook ? *workbook : workbook.error().text);
    if (workbook) {
      EXPECT_EQ(*workbook, c.want);
    } else {
      EXPECT_NE(workbook.error().text.find(c.want), std::string::npos) << workbook.error().text;
      EXPECT_FALSE(workbook.error().text.empty());
    }
    EXPECT_EQ(service.fetches() - fetches_before, c.want_fetches);
  }
}

TEST_F(SpreadsheetRequest, FailsBeforePostingWhenTheDataIsIncomplete) {
  auto [class_id, template_id] = MarkSheet({{"Ann", "[8,9]"}, {"Ben", ""}});
  auto missing_points = Request(kTeacher, class_id, template_id);
  ASSERT_FALSE(missing_points.has_value());
  EXPECT_EQ(missing_points.error().kind, common::ErrorKind::kJson);

  auto missing_template = Request(kTeacher, class_id, template_id + 100);
  ASSERT_FALSE(missing_template.has_value());
  EXPECT_EQ(missing_template.error().text,
            "template with ID" + std::to_string(template_id + 100) + "doesn't exist");

  auto someone_else = Request(kTeacher + 1, class_id, template_id);
  EXPECT_FALSE(someone_else.has_value());
  EXPECT_TRUE(service.bodies().empty());
}

TEST_F(SpreadsheetRequest, AnUnreachableServiceIsAnErrorNamingTheAddress) {
  auto [class_id, template_id] = MarkSheet({{"Ann", "[8,9]"}});
  service_url = "http://127.0.0.1:1/v1/xlsx";
  auto workbook = Request(kTeacher, class_id, template_id);
  ASSERT_FALSE(workbook.has_value());
  EXPECT_TRUE(workbook.error().text.starts_with("Post \"http://127.0.0.1:1/v1/xlsx\": "))
      << workbook.error().text;
}

}  // namespace
