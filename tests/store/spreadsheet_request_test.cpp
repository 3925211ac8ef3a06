// The mark sheet of a kept assessment as the bot orders it from the sheet
// service: read from a real PostgreSQL ($TEST_DATABASE_URL), posted to a fake
// service that records what it got.

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/json.h"
#include "db/assessments.h"
#include "db/classes.h"
#include "db/pool.h"
#include "db/templates.h"
#include "handlers/sheet_plan.h"
#include "sheet_client/client.h"
#include "support/fake_sheet_service.h"
#include "support/store_test.h"

namespace {

// Stores a template, a class and its pupils' answers, then compares the JSON posted for that
// assessment, and what comes back, with exact expected values. MarkSheet prepares the rows by way
// of Prepare and Assess, which share class_id and template_id, so Prepare has to run before
// Assess. Request then reads the assessment, plans it and posts it, and Workbook, LastStudents and
// LastBody look at the two ends of that exchange. Failures come at two levels, the store's outside
// and the sheet service's inside, and the tests check which level answered.
constexpr std::int64_t kTeacher = 5'000'000'001;  // needs more than 32 bits
constexpr std::int64_t kOther = 1002;

// A pupil's answer: points as the score entry stores them, absent, or nothing yet.
struct Answer {
  std::string name;
  // A JSON array as text, such as "[8,9]", decoded only when Assess stores it. Left empty, nothing
  // is stored for the pupil.
  std::string points;
  bool absent = false;
};

// GoogleTest builds a new fixture object for each test, so the service's recorded bodies and
// counters start from nothing in each one, but they add up over several requests within a test.
class SpreadsheetRequest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // asked about here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    service_url = service.order_url();
    // The answer unless a test sets another; calling SetUp again puts it back.
    service.Answer(200, std::string(service.kWorkbook), {},
                   "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  }

  // The executor's road: the assessment read, its request planned, posted.
  // A read that fails is the outer error; the exchange's failure, the inner.
  common::Result<sheet_client::Exchanged<std::string>> Request(std::int64_t user,
                                                               std::int64_t assessment_id) {
    // Both reads take the user as well as the ID, so another teacher's assessment ends here with
    // an error and nothing is posted.
    ASSIGN_OR_RETURN(auto assessment, db::GetAssessment(pool(), user, assessment_id));
    ASSIGN_OR_RETURN(auto pupils, db::GetPupils(pool(), user, assessment_id));
    // Made anew on each call, so a test that changes service_url after the fixture is set up
    // reaches the new address.
    sheet_client::Client client(*http_client, service_url);
    return client.MarkSheet(sheet_client::EncodeXLSXRequest(
        handlers::MarkSheetRequest(assessment, pupils, handlers::Language::kEnglish)));
  }

  // The workbook taken, or the test fails.
  std::string Workbook(std::int64_t user, std::int64_t assessment_id) {
    // The first * opens the store's result, the second the exchange's. Either failure is recorded
    // without stopping the test and gives an empty string, which is why callers assert that the
    // workbook is not empty.
    auto got = Request(user, assessment_id);
    EXPECT_TRUE(got && *got) << (got ? got->error().cause.Logged() : got.error().Logged());
    return got && *got ? **got : std::string();
  }

  common::Result<db::Rows> Apply(const db::Statement& statement) {
    auto rows = pool().Query(statement);
    EXPECT_TRUE(rows) << rows.error().Logged();
    return rows;
  }

  // A template and a class of the teacher, with the named students.
  void Prepare(const std::vector<std::string>& students,
               std::string criteria = R"(["Writing 10","Speaking 10"])") {
    models::Template tmpl;
    tmpl.ID = *db::NextTemplateID(pool());
    tmpl.Name = "Final";
    tmpl.UserID = kTeacher;
    tmpl.Header = {"7", "2", "CHSB"};
    tmpl.Criteria = models::ReadCriteria(*common::json::DecodeStringArray(criteria));
    // The header goes in first, the criteria in a second write to the same template ID.
    Apply(db::AddTemplateStageFirst(tmpl));
    Apply(db::AddTemplateStageSecond(tmpl));
    template_id = tmpl.ID;
    class_id = *Apply(db::AddClass(kTeacher, "7A", 7))->Int64(0, 0);
    for (const auto& name : students) Apply(db::AddStudentToUser(kTeacher, class_id, name));
  }

  // Uses the template on the class as the class choice does, and answers for
  // its pupils in turn; the assessment's ID.
  std::int64_t Assess(const std::vector<Answer>& answers) {
    auto id = db::NextAssessmentID(pool());
    EXPECT_TRUE(id) << id.error().Logged();
    // The ID is drawn beforehand so that the assessment and its pupils can be written under it in
    // one transaction: neither is kept without the other.
    auto begun = pool().Transaction({db::CreateAssessment(kTeacher, *id, class_id, template_id),
                                     db::AddPupils(kTeacher, *id, class_id)},
                                    db::Commit::kDurable);
    EXPECT_TRUE(begun) << begun.error().Logged();
    for (std::size_t position = 0; position < answers.size(); ++position) {
      // Matched by position alone; the name is not looked at. The second answer goes to the pupil
      // at position 1, so the answers must follow the order in which AddPupils numbers the class.
      const auto& answer = answers[position];
      auto at = static_cast<std::int64_t>(position);
      // Absence wins over points. With neither, no write is made, and the pupil is later posted
      // with "points":null.
      if (answer.absent) {
        Apply(db::SetPupilAbsent(kTeacher, *id, at));
      } else if (!answer.points.empty()) {
        Apply(db::SetPupilPoints(kTeacher, *id, at, *common::json::DecodeIntArray(answer.points)));
      }
    }
    return *id;
  }

  // A class with these students, and an assessment of them with these answers.
  std::int64_t MarkSheet(const std::vector<Answer>& answers,
                         std::string criteria = R"(["Writing 10","Speaking 10"])") {
    std::vector<std::string> names;
    for (const auto& answer : answers) names.push_back(answer.name);
    Prepare(names, std::move(criteria));
    return Assess(answers);
  }

  // The students of the last body the service got, as it was posted.
  std::string LastStudents() {
    // Cut out of the raw text rather than parsed, so that key order and null against a missing key
    // stay visible. From "students":[{"name":"Ann"}],"class":"7A" it returns [{"name":"Ann"}]. It
    // relies on "class" coming right after "students"; otherwise the whole body is returned and
    // shows up in the failed comparison.
    auto bodies = service.bodies();
    if (bodies.empty()) return "nothing was posted";
    const std::string& body = bodies.back();
    auto from = body.find(R"("students":)");
    auto to = body.find(R"(,"class":)");
    if (from == std::string::npos || to == std::string::npos || to < from) return body;
    from += std::string_view(R"("students":)").size();
    return body.substr(from, to - from);
  }

  // The last body the service got, as JSON.
  nlohmann::json LastBody() {
    auto bodies = service.bodies();
    if (bodies.empty()) {
      ADD_FAILURE() << "nothing was posted";
      return {};
    }
    // With exceptions off, a malformed body gives a discarded value that is no object, so the
    // check below reports it with its text.
    auto body = nlohmann::json::parse(bodies.back(), nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(body.is_object()) << bodies.back();
    return body;
  }

  testsupport::FakeSheetService service;
  std::string service_url;
  std::unique_ptr<http::Client> http_client = *http::Client::Create({});
  std::int64_t class_id = 0;
  std::int64_t template_id = 0;
};

TEST_F(SpreadsheetRequest, PostsTheAssessmentAsCompactJsonAndTakesTheWorkbookFromTheAnswer) {
  std::int64_t id = MarkSheet({{"Ann", "[8,9]"}, {"Ben", "[10,10]"}});
  EXPECT_EQ(Workbook(kTeacher, id), service.kWorkbook);
  ASSERT_EQ(service.bodies().size(), 1u);
  EXPECT_EQ(service.content_types()[0], "application/json");
  EXPECT_EQ(service.accepts()[0], sheet_client::kXlsxContentType);
  // The workbook came in the answer to the post itself, with no second download.
  EXPECT_EQ(service.fetches(), 0);
  // Read back from the store because the date depends on the day the test runs.
  std::string day = db::GetAssessment(pool(), kTeacher, id)->Date;
  ASSERT_EQ(day.size(), 10u);
  EXPECT_TRUE(service.bodies()[0].starts_with(
      R"({"header":["7","2","CHSB"],"criteria":["Writing 10","Speaking 10"],)"
      R"("students":[{"name":"Ann","points":[8,9]},{"name":"Ben","points":[10,10]}],)"
      R"("class":"7A","template":"Final","date":")" +
      day + R"(","labels":{)"))
      << service.bodies()[0];
  // Every word of the workbook comes in the teacher's language.
  auto labels = LastBody()["labels"];
  EXPECT_EQ(labels["title"], "Mark sheet");
  EXPECT_EQ(labels["absent"], "absent");
}

TEST_F(SpreadsheetRequest, SaysWhoWasAbsentAndLeavesThoseWithoutPointsBlank) {
  // Four cases that must stay apart: points, absent, nothing entered (null) and a real zero for
  // both criteria, which must not turn into a blank.
  std::int64_t id = MarkSheet({{"Ann", "[8,9]"}, {"Ben", {}, true}, {"Cid", ""}, {"Dan", "[0,0]"}});
  ASSERT_FALSE(Workbook(kTeacher, id).empty());
  EXPECT_EQ(LastStudents(), R"([{"name":"Ann","points":[8,9]},{"name":"Ben","absent":true},)"
                            R"({"name":"Cid","points":null},{"name":"Dan","points":[0,0]}])");
}

TEST_F(SpreadsheetRequest, SendsNamesAsTypedAndPointsAsWholeNumbersNegativeOnesToo) {
  // The second number is the largest a signed 64-bit integer holds; passed through a double it
  // would lose its last digits. The name is compared after parsing, so a JSON escape of & or <
  // would be accepted too.
  std::int64_t id = MarkSheet({{"Tom & Jerry <3>", "[-3,9223372036854775807]"}});
  ASSERT_FALSE(Workbook(kTeacher, id).empty());
  auto body = LastBody();
  EXPECT_EQ(body["students"][0]["name"], "Tom & Jerry <3>");
  EXPECT_EQ(body["students"][0]["points"].dump(), "[-3,9223372036854775807]");
}

TEST_F(SpreadsheetRequest, MakesTheSameSheetAfterTheClassAndTheTemplateChangedOrWent) {
  std::int64_t id = MarkSheet({{"Ann", "[8,9]"}, {"Ben", {}, true}});
  ASSERT_FALSE(Workbook(kTeacher, id).empty());
  std::string before = service.bodies().back();
  // The changes pile up, from renaming to deleting the class itself, and after each one the body
  // must equal the first byte for byte. That holds only while the assessment keeps its own copy of
  // names, header and criteria.
  for (const char* change : {
           R"(UPDATE templates SET name = 'Renamed', header = '{9,4,1-BSB}', criteria = '["X 1"]')",
           "UPDATE classes SET name = '8B'",
           "INSERT INTO students (name, class_id, user_id) SELECT 'Eve', id, user_id FROM classes",
           "DELETE FROM students WHERE name = 'Ann'",
           "DELETE FROM templates",
           "DELETE FROM students",
           "DELETE FROM classes",
       }) {
    SCOPED_TRACE(change);
    auto done = database().Query(change);
    ASSERT_TRUE(done) << done.error().Logged();
    ASSERT_FALSE(Workbook(kTeacher, id).empty());
    EXPECT_EQ(service.bodies().back(), before);
  }
}

TEST_F(SpreadsheetRequest, EachUseOfATemplateOnAClassKeepsItsOwnPoints) {
  std::int64_t first = MarkSheet({{"Ann", "[8,9]"}, {"Ben", "[10,10]"}});
  // Assess alone reuses the class and template already prepared. Both uses are stored before
  // either is posted, so a second use that overwrote the first would show.
  std::int64_t second = Assess({{"Ann", "[1,2]"}, {"Ben", {}, true}});
  ASSERT_NE(first, second);
  ASSERT_FALSE(Workbook(kTeacher, first).empty());
  EXPECT_EQ(LastStudents(), R"([{"name":"Ann","points":[8,9]},{"name":"Ben","points":[10,10]}])");
  ASSERT_FALSE(Workbook(kTeacher, second).empty());
  EXPECT_EQ(LastStudents(), R"([{"name":"Ann","points":[1,2]},{"name":"Ben","absent":true}])");
}

TEST_F(SpreadsheetRequest, EarlierPointsOfAnUnknownTemplateGetNumberedCriteria) {
  Prepare({});
  // Inserted by hand because Assess would tie it to a template; here neither template nor criteria
  // are given.
  auto rows = database().Query("INSERT INTO assessments (user_id, class_id, class_name) VALUES (" +
                               std::to_string(kTeacher) + ", " + std::to_string(class_id) +
                               ", '7A') RETURNING id");
  ASSERT_TRUE(rows && rows->size() == 1) << (rows ? "no row" : rows.error().Logged());
  std::string id = (*rows)[0][0].value_or("0");
  auto pupils = database().Query(
      "INSERT INTO assessment_pupils (assessment_id, user_id, position, name, points) VALUES (" +
      id + ", " + std::to_string(kTeacher) + ", 0, 'Ann', '[1,2,3]'), (" + id + ", " +
      std::to_string(kTeacher) + ", 1, 'Ben', '[4]')");
  ASSERT_TRUE(pupils) << pupils.error().Logged();
  ASSERT_FALSE(Workbook(kTeacher, std::stoll(id)).empty());
  auto body = LastBody();
  // Ann's three points call for criteria 1 to 3, while Ben's single point is sent as it is, not
  // padded to three.
  EXPECT_EQ(body["criteria"].dump(), R"(["1","2","3"])");
  EXPECT_EQ(body["template"], "earlier points");
  EXPECT_EQ(body["students"][1]["points"].dump(), "[4]");
}

TEST_F(SpreadsheetRequest, TakesNothingButAWorkbookAndLogsWhatTheServiceSaid) {
  const std::string workbook = std::string(service.kWorkbook);
  // The 13 stands for the length of kWorkbook, which brings this to exactly kMaxWorkbookBytes; one
  // more "x" goes over the limit. If kWorkbook changes length, this number must change with it.
  const std::string largest = workbook + std::string(sheet_client::kMaxWorkbookBytes - 13, 'x');
  using sheet_client::Failure;
  struct {
    const char* name;
    int status;
    std::string reply;            // {file} stands for a file's address
    std::optional<Failure> want;  // nothing: the workbook is taken
    std::string want_detail;      // a piece of what the log shows
  } cases[] = {
      {"the largest workbook taken", 200, largest, std::nullopt, ""},
      {"413 with the service's reason", 413, R"({"error":"the body is larger than 1048576 bytes"})",
       Failure::kRefused, "It answered 413: the body is larger than 1048576 bytes"},
      {"500 with an HTML page", 500, "<html><body>Internal error</body></html>", Failure::kRefused,
       "It answered 500: <html><body>Internal error</body></html>"},
      {"500 that carries a workbook", 500, workbook, Failure::kRefused, "It answered 500:"},
      {"200 that is not a workbook", 200, "%PDF-1.7 a letter", Failure::kNotAWorkbook,
       "It answered 200: %PDF-1.7 a letter"},
      {"200 and empty", 200, "", Failure::kNotAWorkbook, "It answered 200: an empty body"},
      {"a workbook a byte too large", 200, largest + "x", Failure::kNotAWorkbook,
       "It answered 200 with more than 20971520 bytes."},
      {"an older service's address is never fetched", 200, R"({"URL":"{file}"})",
       Failure::kNotAWorkbook, R"(It answered 200: {"URL":"http://127.0.0.1:)"},
      {"a redirect is never followed", 302, "", Failure::kRefused,
       "It answered 302: an empty body"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again for each row, which also restores the default answer, so the row's own answer has
    // to be set after it.
    SetUp();
    std::int64_t id = MarkSheet({{"Ann", "[8,9]"}});
    std::string reply = c.reply;
    if (auto at = reply.find("{file}"); at != std::string::npos)
      reply.replace(at, 6, service.file_url());
    service.Answer(c.status, reply);
    // The service object outlives the rows, so its count is compared with the one before the
    // request, not with zero.
    int fetches_before = service.fetches();
    auto read = Request(kTeacher, id);
    // The store's read must succeed in every row; the refusal being tested sits in the inner
    // result.
    ASSERT_TRUE(read.has_value()) << read.error().Logged();
    auto& got = *read;
    EXPECT_EQ(service.fetches(), fetches_before);
    if (!c.want) {
      ASSERT_TRUE(got.has_value()) << got.error().cause.Logged();
      EXPECT_EQ(*got, reply);
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, *c.want);
    EXPECT_NE(got.error().cause.Logged().find(c.want_detail), std::string::npos)
        << got.error().cause.Logged();
  }
}

TEST_F(SpreadsheetRequest, AnotherTeachersOrAMissingAssessmentIsNeverPosted) {
  std::int64_t id = MarkSheet({{"Ann", "[8,9]"}});
  struct {
    const char* what;
    std::int64_t user;
    std::int64_t assessment_id;
  } cases[] = {
      {"another teacher's", kOther, id},
      {"a missing one", kTeacher, id + 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto workbook = Request(c.user, c.assessment_id);
    ASSERT_FALSE(workbook.has_value());
    // Both cases give the same kind of error, so a teacher cannot tell another's assessment from
    // one that does not exist.
    EXPECT_EQ(workbook.error().kind, common::ErrorKind::kNoRow);
  }
  EXPECT_TRUE(service.bodies().empty());
}

TEST_F(SpreadsheetRequest, AnUnreachableServiceIsSaidPlainlyAndItsAddressLogged) {
  std::int64_t id = MarkSheet({{"Ann", "[8,9]"}});
  // Changed only once the assessment is stored. Nothing is expected to listen on port 1 of the
  // local machine, so the connection fails without an HTTP answer: the outer result holds and the
  // inner one is kNoAnswer.
  service_url = "http://127.0.0.1:1/v1/xlsx";
  auto read = Request(kTeacher, id);
  ASSERT_TRUE(read.has_value()) << read.error().Logged();
  auto& workbook = *read;
  ASSERT_FALSE(workbook.has_value());
  EXPECT_EQ(workbook.error().kind, sheet_client::Failure::kNoAnswer);
  EXPECT_NE(workbook.error().cause.Logged().find("Post \"http://127.0.0.1:1/v1/xlsx\": "),
            std::string::npos)
      << workbook.error().cause.Logged();
}

}  // namespace
