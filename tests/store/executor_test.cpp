// The executor when what an outcome asks for fails: writes the store refuses,
// a reply the Bot API refuses, a mark sheet the sheet service cannot make
// (carried out as a worker carries its job out), a screen that cannot be
// shown. Each row is carried out against a real PostgreSQL
// ($TEST_DATABASE_URL), the Bot API emulator and a fake sheet service, and
// checked by the log, the chat, the stage and the counters.

#include "bot/executor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bot/sheet_workers.h"
#include "common/json.h"
#include "common/log.h"
#include "common/metrics.h"
#include "db/assessments.h"
#include "db/classes.h"
#include "db/jobs.h"
#include "db/lock.h"
#include "db/templates.h"
#include "db/users.h"
#include "emulator/bot_api.h"
#include "handlers/outcome.h"
#include "handlers/screen.h"
#include "handlers/template_use.h"
#include "handlers/vocabulary.h"
#include "http/client.h"
#include "sheet_client/client.h"
#include "support/fake_sheet_service.h"
#include "support/store_test.h"
#include "telegram/client.h"

namespace {

using handlers::Say;
using handlers::Text;

constexpr std::int64_t kTeacher = 5'000'000'001;  // needs more than 32 bits

class ExecutorTest : public testsupport::StoreTest {
 public:  // the rows of the table prepare through it
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto api = emulator::BotApiEmulator::Start();
    ASSERT_TRUE(api) << api.error().text;
    api_ = std::move(*api);
    emulator::User teacher;
    teacher.id = kTeacher;
    api_->AddChat(teacher);
    auto bot = telegram::Client::Create(api_->base_url(), api_->options().token);
    ASSERT_TRUE(bot) << bot.error().text;
    bot_ = std::move(*bot);
    bot_->SetMetrics(metrics_);
    sheet_.emplace(*http_, service_.order_url());
    context_.emplace(bot::Context{pool(), *bot_, metrics_, bot_->bot_id()});
    ASSERT_TRUE(pool().Query(db::InsertUser(kTeacher, "en")));
    common::SetLogSink([this](std::string_view line) {
      // The line without its date and time.
      lines_.emplace_back(line.substr(std::min(line.size(), std::size_t{20})));
    });
  }

  void TearDown() override { common::SetLogSink(nullptr); }

  // Carries out the documents the executor asked for, as a worker would.
  void DeliverDocuments() {
    bot::DeliveryContext delivery{pool(), *bot_, *sheet_, metrics_};
    for (;;) {
      auto job = db::Read(pool(), db::QueryNextSheetJob(bot_->bot_id(), {}, {}));
      ASSERT_TRUE(job) << job.error().Logged();
      if (!*job) return;
      bot::CarryOut(delivery, **job);
      ASSERT_TRUE(pool().Query(db::RemoveSheetJob(bot_->bot_id(), (*job)->ID)));
    }
  }

  // The value of a sample of the metrics; 0 when it is not shown.
  double Sample(std::string_view name) {
    std::string text = metrics_.Render();
    std::string prefix = std::string(name) + " ";
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      std::string_view line(text.data() + at, end - at);
      if (line.starts_with(prefix)) return std::stod(std::string(line.substr(prefix.size())));
      at = end + 1;
    }
    return 0;
  }

  // The texts the bot sent to the teacher, in order.
  std::vector<std::string> Sent() {
    std::vector<std::string> texts;
    for (const auto& message : api_->Messages(kTeacher)) {
      if (message.from_bot) texts.push_back(message.document ? "document" : message.text);
    }
    return texts;
  }

  // A template of the teacher, its header stored; its criteria too when given.
  std::int64_t Template(const std::string& name, const std::string& criteria = {}) {
    models::Template tmpl;
    tmpl.ID = *db::NextTemplateID(pool());
    tmpl.Name = name;
    tmpl.UserID = kTeacher;
    tmpl.Header = {"7", "2", "CHSB"};
    if (!criteria.empty())
      tmpl.Criteria = models::ReadCriteria(*common::json::DecodeStringArray(criteria));
    std::vector<db::Statement> writes = {db::AddTemplateStageFirst(tmpl)};
    if (!criteria.empty()) writes.push_back(db::AddTemplateStageSecond(tmpl));
    auto made = pool().Transaction(writes, db::Commit::kDurable);
    EXPECT_TRUE(made) << made.error().Logged();
    return tmpl.ID;
  }

  // A class of the teacher with two pupils, and an assessment of them with a
  // template of two criteria; the assessment's ID.
  std::int64_t Assessment() {
    std::int64_t template_id = Template("Final", R"(["Writing 10","Speaking 10"])");
    auto class_id = pool().Query(db::AddClass(kTeacher, "7A", 7))->Int64(0, 0).value_or(0);
    std::int64_t id = *db::NextAssessmentID(pool());
    auto made = pool().Transaction({db::AddStudentToUser(kTeacher, class_id, "Ann"),
                                    db::AddStudentToUser(kTeacher, class_id, "Ben"),
                                    db::CreateAssessment(kTeacher, id, class_id, template_id),
                                    db::AddPupils(kTeacher, id, class_id)},
                                   db::Commit::kDurable);
    EXPECT_TRUE(made) << made.error().Logged();
    return id;
  }

  // The score step answering the first pupil of an assessment whose criteria
  // are stored in a form the bot never writes.
  handlers::Outcome ScoresOfUnreadableCriteria() {
    std::int64_t id = Assessment();
    EXPECT_TRUE(database().Execute("UPDATE assessments SET criteria = '[10, 5]'"));
    handlers::Request request;
    request.user = kTeacher;
    request.text = "8\n9";
    request.stage =
        handlers::vocab::AssessmentStage(handlers::vocab::kStageAssessmentScores, {id, 0});
    return handlers::AddScoresToStudentTemplateHandler(request, pool());
  }

  std::unique_ptr<emulator::BotApiEmulator> api_;
  std::unique_ptr<telegram::Client> bot_;
  testsupport::FakeSheetService service_;
  std::unique_ptr<http::Client> http_ = *http::Client::Create({});
  std::optional<sheet_client::Client> sheet_;
  common::Metrics metrics_;
  std::optional<bot::Context> context_;
  std::vector<std::string> lines_;
};

// The English text of a reply as the teacher reads it.
std::string English(const handlers::Reply& reply) {
  return handlers::RenderReply(handlers::Language::kEnglish, reply).text;
}

TEST_F(ExecutorTest, WhatFailsIsLoggedCountedAndStoodInForAsTheOutcomeSays) {
  struct Row {
    const char* what;
    // Prepares the store, the Bot API or the sheet service; the outcome to carry out.
    std::function<handlers::Outcome(ExecutorTest&)> prepare;
    std::vector<std::string> log;   // what each line says, in order
    std::vector<std::string> sent;  // what each message the teacher got says, in order
    std::string stage;              // the teacher's stage afterwards
    double database_errors = 0;
    double sheets_failed = 0;
  } rows[] = {
      {"writes that fail: nothing applied, the stand-in replies and stage instead",
       [](ExecutorTest&) {
         return handlers::Outcome{
             // The teacher has a row already: the insert is refused.
             .writes = {db::InsertUser(kTeacher)},
             .stage = "add_class",
             .actions = {handlers::Send{Say(Text::kClassAdded)}},
             .write_failure_log = handlers::WriteFailed("nothing stored: {}"),
             .if_write_failed =
                 std::vector<handlers::Action>{handlers::Send{Say(Text::kErrorOccured)}},
             .stage_if_write_failed = "main"};
       },
       {"nothing stored: ERROR: duplicate key value violates unique constraint "
        "\"users_user_id_key\" (SQLSTATE 23505) (while registering a user)"},
       {English(Say(Text::kErrorOccured))},
       "main",
       1,
       0},
      {"a send that fails: its stand-in goes, the stage is put back, the rest is dropped",
       [](ExecutorTest& t) {
         t.api_->InjectFault("sendMessage", emulator::Fault::ApiError(400, "Bad Request: refused"));
         return handlers::Outcome{
             .stage = "main",
             .actions = {handlers::Send{.reply = Say(Text::kClassAdded),
                                        .on_failure = handlers::SendFailed("not sent: {}"),
                                        .if_failed = {handlers::Send{Say(Text::kTryAgainLater)}},
                                        .stage_if_failed = "add_class",
                                        .stop_if_failed = true},
                         handlers::Show{.screen = {handlers::Screen::Kind::kClasses}}}};
       },
       {"not sent: Bad Request: refused"},
       {English(Say(Text::kTryAgainLater))},
       "add_class",
       0,
       0},
      {"a sheet the service cannot make: the teacher is told and offered it again",
       [](ExecutorTest& t) {
         std::int64_t id = t.Assessment();
         t.service_.Answer(502, "<html>Bad Gateway</html>");
         handlers::DeliverSheet sheet;
         sheet.assessment_id = id;
         sheet.class_name = "7A";
         return handlers::Outcome{.actions = {sheet}};
       },
       {" was not made: The sheet service refused the mark sheet. It answered 502: "
        "<html>Bad Gateway</html>"},
       {"Something went wrong. Please try again later.\n\nThe sheet service refused the mark "
        "sheet.\n\n❌ The mark sheet was not sent."},
       "main",
       0,
       1},
      {"a stored value that cannot be read: the step's failure reply, and one line naming it",
       [](ExecutorTest& t) { return t.ScoresOfUnreadableCriteria(); },
       {"column \"criteria\" of table assessments is not a list of texts"},
       {"Something went wrong. Please try again."},
       "main",
       1,
       0},
      {"a screen that cannot be shown: logged in its wording, its stand-in sent",
       [](ExecutorTest& t) {
         // Its criteria were never stored: its card cannot be made.
         std::int64_t id = t.Template("Half");
         return handlers::Outcome{
             .actions = {handlers::Show{.screen = {handlers::Screen::Kind::kTemplate, id},
                                        .on_failure = handlers::ScreenFailed("no card: {}"),
                                        .if_failed = {handlers::Send{Say(Text::kTryAgainLater)}}}}};
       },
       {"no card: unexpected end of JSON input"},
       {English(Say(Text::kTryAgainLater))},
       "main",
       0,
       0},
  };
  std::int64_t update_id = 100;
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(pool().Query(db::SetStageByUserID(kTeacher, "main")));
    handlers::Outcome outcome = row.prepare(*this);
    std::size_t sent_before = Sent().size();
    double database_errors = Sample("markbot_database_errors_total");
    double sheets_failed = Sample(R"(markbot_sheets_total{result="failed"})");
    lines_.clear();
    handlers::Request request;
    request.user = kTeacher;
    request.stage = "main";
    bot::Executor executor(*context_);
    ASSERT_TRUE(executor.Perform(request, outcome, ++update_id, /*is_message=*/true));
    DeliverDocuments();

    ASSERT_EQ(lines_.size(), row.log.size()) << testing::PrintToString(lines_);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      EXPECT_NE(lines_[i].find(row.log[i]), std::string::npos) << lines_[i];
    }
    auto sent = Sent();
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(sent_before));
    ASSERT_EQ(sent.size(), row.sent.size()) << testing::PrintToString(sent);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_NE(sent[i].find(row.sent[i]), std::string::npos) << sent[i];
    }
    EXPECT_EQ(Scalar("SELECT stage FROM users WHERE user_id = " + std::to_string(kTeacher)),
              row.stage);
    EXPECT_EQ(Scalar("SELECT update_id FROM taken_updates"), std::to_string(update_id))
        << "the update is recorded as taken whatever failed";
    EXPECT_EQ(Sample("markbot_database_errors_total") - database_errors, row.database_errors);
    EXPECT_EQ(Sample(R"(markbot_sheets_total{result="failed"})") - sheets_failed,
              row.sheets_failed);
  }
}

// A process whose lock went to another process of the bot (its session
// killed behind a partition, unnoticed) writes nothing more: the fence that
// begins each update's transaction stops it.
TEST_F(ExecutorTest, AfterAnotherProcessTookOverAnUpdateWritesNothingAndIsNotRecorded) {
  db::BotLock lock(url(), {}, bot_->bot_id());
  auto held = lock.Hold();
  ASSERT_TRUE(held && *held);
  context_->lock = &lock;
  bot::Executor executor(*context_);
  handlers::Request request;
  request.user = kTeacher;
  ASSERT_TRUE(executor.Perform(request, {.stage = "add_class"}, 500, /*is_message=*/true));

  // The other process raised the generation as it took the lock.
  ASSERT_TRUE(database().Execute("UPDATE bot_generations SET generation = generation + 1"));
  std::size_t sent = Sent().size();
  for (bool is_message : {true, false}) {
    auto fenced = executor.Perform(
        request, {.stage = "main", .actions = {handlers::Send{Say(Text::kTryAgainLater)}}}, 501,
        is_message);
    ASSERT_FALSE(fenced.has_value());
    EXPECT_EQ(fenced.error().sqlstate, db::kFencedState);
    EXPECT_NE(fenced.error().text.find("took over its database"), std::string::npos);
  }
  EXPECT_EQ(Scalar("SELECT stage FROM users WHERE user_id = " + std::to_string(kTeacher)),
            "add_class");
  EXPECT_EQ(Scalar("SELECT update_id FROM taken_updates"), "500");
  EXPECT_EQ(Sent().size(), sent);
  lock.Release();
}

}  // namespace
