// Faults around the bot, end to end: the Bot API failing on polls and on
// sends, PostgreSQL going away in the middle of a conversation, and the
// spreadsheet service failing, answering nonsense or taking its time. The
// real bot runs throughout; nothing may crash it except what is meant to.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "handlers/vocabulary.h"
#include "support/bot_harness.h"
#include "support/bot_log.h"
#include "support/database_required.h"
#include "support/fake_sheet_service.h"
#include "support/fault_postgres.h"
#include "support/process.h"
#include "support/tcp_relay.h"
#include "support/template_use_texts.h"
#include "support/texts.h"

namespace {

using handlers::Text;
using testsupport::Accepted;
using testsupport::BotHarness;
using testsupport::CountLines;
using testsupport::HasLineStartingWith;
using testsupport::InEnglish;
using testsupport::InEnglishUpTo;
using testsupport::IsAcceptance;
using testsupport::LogTexts;
using testsupport::ScoresQuestion;
using testsupport::WaitForLines;
using namespace std::chrono_literals;

constexpr char kRetryLine[] = "Failed to get updates, retrying in 3 seconds...";
// The beginnings of the replies these tests tell apart.
const std::string kMainMenuStart = InEnglish(Text::kMainMenu);
const std::string kClassesStart = InEnglish(Text::kClassesHeader);
const std::string kTemplatesStart = InEnglish(Text::kTemplatesHeader);
const std::string kSheetFailed = InEnglishUpTo(Text::kSheetServiceFailed, "error");

// A way the Bot API can fail one call, with what the bot makes of it.
struct ApiFault {
  const char* name;
  emulator::Fault fault;
  // The start of the error's text for a call of the method, through base_url.
  std::string (*error)(const std::string& method, const std::string& base_url);
};

const std::vector<ApiFault>& ApiFaults() {
  static const std::vector<ApiFault> faults = {
      {"HTTP 500 with Telegram's error body",
       emulator::Fault::ApiError(500, "Internal Server Error"),
       [](const std::string&, const std::string&) { return std::string("Internal Server Error"); }},
      {"HTTP 502 with an HTML page from a proxy",
       emulator::Fault::Reply(502,
                              "<html><head><title>502 Bad Gateway</title></head>"
                              "<body><center><h1>502 Bad Gateway</h1></center></body></html>"),
       [](const std::string& method, const std::string&) {
         return method + ": the Bot API answered HTTP 502 with a body that is not JSON";
       }},
      {"HTTP 429 asking to retry later",
       emulator::Fault::Reply(429,
                              R"({"ok":false,"error_code":429,"description":"Too Many Requests: )"
                              R"(retry after 4","parameters":{"retry_after":4}})"),
       [](const std::string&, const std::string&) {
         return std::string("Too Many Requests: retry after 4");
       }},
      {"JSON cut short", emulator::Fault::Reply(200, R"({"ok":true,"result":[{"update_id":7)"),
       [](const std::string& method, const std::string&) {
         return method + ": the Bot API answered HTTP 200 with a body that is not JSON";
       }},
      {"ok false without a description", emulator::Fault::Reply(200, R"({"ok":false})"),
       [](const std::string& method, const std::string&) {
         return method + ": the Bot API refused the request (HTTP 200)";
       }},
      {"connection reset after the headers", emulator::Fault::Drop(),
       [](const std::string& method, const std::string& base_url) {
         return "Post \"" + base_url + "/bot<token>/" + method + "\": ";
       }},
      {"connection closed in the middle of the body", emulator::Fault::Truncate(),
       [](const std::string& method, const std::string& base_url) {
         return "Post \"" + base_url + "/bot<token>/" + method + "\": ";
       }},
  };
  return faults;
}

// A teacher in the middle of a score entry, with the rows that took.
class Conversation {
 public:
  Conversation(BotHarness& h, emulator::User teacher) : h_(h), teacher_(teacher) {}

  // A class of the given students and a template of one criterion, and the
  // use of that template begun, awaiting the first student's points.
  void Begin(const std::vector<std::string>& students) {
    class_id_ = h_.InsertClass(teacher_.id, "7A", 7, students);
    template_id_ = h_.InsertTemplate(teacher_.id, "Quiz", "{7,2,CHSB}", R"(["Writing 10"])");
    ASSERT_TRUE(h_.PressData(teacher_, "Use template " + std::to_string(template_id_)));
    h_.Sync();
    h_.SendText(teacher_, std::to_string(class_id_));
    auto texts = BotHarness::SentTexts(h_.Sync());
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(texts[0], InEnglish(Text::kCriteriaHeader) +
                            InEnglish(Text::kCriterionLine, {{"criterion", "Writing 10"}}) +
                            ScoresQuestion(students.front()));
  }

  // The points of the class's students in ID order ("" for none), read
  // through db (the harness's own connection does not outlive a server restart).
  std::vector<std::string> Points(testsupport::TestDatabase& db) {
    return testsupport::AssessmentPoints(db, class_id_);
  }
  std::int64_t class_id() const { return class_id_; }
  std::int64_t template_id() const { return template_id_; }
  // The assessment the use of the template began.
  std::int64_t assessment_id() {
    auto rows = h_.Query("SELECT max(id) FROM assessments WHERE class_id = $1",
                         {std::to_string(class_id_)});
    return rows && !rows->empty() && (*rows)[0][0] ? std::stoll(*(*rows)[0][0]) : 0;
  }

 private:
  BotHarness& h_;
  emulator::User teacher_;
  std::int64_t class_id_ = 0;
  std::int64_t template_id_ = 0;
};

class BotApiFaults : public testsupport::TeacherTest {
 protected:
  BotApiFaults() : TeacherTest(BotHarness::MakeUser(9'300'000'001)) {}

  // Short time limits, so that a hung call is given up in seconds: a poll
  // after its time-out and the stall limit, any other call after the stall
  // limit.
  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetService(
        {"TELEGRAM_POLL_TIMEOUT=5", "TELEGRAM_STALL_TIMEOUT=2", "TELEGRAM_ANSWER_TIMEOUT=2"});
  }
};

// Telegram's two refusals of a poll that only the operator can mend, with
// the pauses short: a 409 (another copy polls with the token) is logged once
// and polled through; a 401 (the token revoked) ends the bot with status 2.
class PollRefusals : public testsupport::TeacherTest {
 protected:
  PollRefusals() : TeacherTest(BotHarness::MakeUser(9'300'000'002)) {}
  BotHarness::Options HarnessOptions() const override {
    return {.env = {"TELEGRAM_POLL_TIMEOUT=5", "TELEGRAM_POLL_RETRY=1",
                    "TELEGRAM_CONFLICT_MAX_WAIT=2"}};
  }
};

constexpr char kConflictLine[] = "getUpdates is refused with 409 Conflict";

TEST_F(PollRefusals, AnotherCopysConflictsAreLoggedOnceAndPolledThrough) {
  auto& h = harness();
  ASSERT_TRUE(h.api().WaitForHeldPoll(20s));
  h.api().InjectFault(
      "getUpdates",
      emulator::Fault::ApiError(
          409,
          "Conflict: terminated by other getUpdates request; make sure that only one bot "
          "instance is running",
          5));
  h.SendText(teacher, "📚 Classes");
  // Three refused polls, 1 + 2 + 2 seconds apart (the pause doubles to its
  // limit), then the next message.
  ASSERT_TRUE(WaitForLines(h, "getUpdates is served again", 1, 30s));
  h.SendText(teacher, "📐 Templates");
  auto texts = BotHarness::SentTexts(h.Sync());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with(kClassesStart)) << texts[0];
  EXPECT_TRUE(texts[1].starts_with(kTemplatesStart)) << texts[1];
  EXPECT_EQ(CountLines(h.BotLog(), kConflictLine), 1u) << h.BotLog();
  EXPECT_EQ(CountLines(h.BotLog(), kRetryLine), 0u);
}

TEST_F(PollRefusals, ATokenRevokedWhileRunningEndsTheBotWithStatusTwo) {
  auto& h = harness();
  ASSERT_TRUE(h.api().WaitForHeldPoll(20s));
  h.api().InjectFault("getUpdates", emulator::Fault::ApiError(401, "Unauthorized", -1));
  h.SendText(teacher, "📚 Classes");  // ends the held poll; the next one is refused
  ExpectBotToEnd();
  auto status = h.StopBot(/*sig=*/0, 30s);
  ASSERT_TRUE(status.has_value()) << h.BotLog();
  EXPECT_EQ(*status, 2);
  EXPECT_TRUE(HasLineStartingWith(h.BotLog(), "Telegram refuses the bot's token (")) << h.BotLog();
  EXPECT_EQ(CountLines(h.BotLog(), kRetryLine), 0u);
}

TEST_F(BotApiFaults, AFailedPollIsLoggedAndPollingResumesWithNoUpdateLostOrRepeated) {
  auto& h = harness();
  for (const auto& c : ApiFaults()) {
    SCOPED_TRACE(c.name);
    std::string error = c.error("getUpdates", h.api().base_url());
    std::size_t failures = CountLines(h.BotLog(), kRetryLine);
    std::size_t errors = CountLines(h.BotLog(), error);
    // The poll held now ends with this update, and the next one meets the
    // fault: a fault that lets the call through fails it once the update
    // sent after the reply arrives.
    ASSERT_TRUE(h.api().WaitForHeldPoll(20s));
    h.api().InjectFault("getUpdates", c.fault);
    auto before = h.api().LastSeq();
    h.SendText(teacher, "/start");
    ASSERT_TRUE(h.api().WaitForCall(
        [](const emulator::Call& call) { return call.method == "sendMessage"; }, before, 20s));
    h.SendText(teacher, "📚 Classes");
    ASSERT_TRUE(WaitForLines(h, kRetryLine, failures + 1));
    auto texts = BotHarness::SentTexts(h.Sync());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0].starts_with(kMainMenuStart)) << texts[0];
    EXPECT_TRUE(texts[1].starts_with(kClassesStart)) << texts[1];
    auto log = h.BotLog();
    EXPECT_EQ(CountLines(log, kRetryLine), failures + 1);
    EXPECT_EQ(CountLines(log, error), errors + 1);
  }
}

TEST_F(BotApiFaults, AHungPollIsGivenUpAfterItsTimeOutAndPollingResumes) {
  auto& h = harness();
  ASSERT_TRUE(h.api().WaitForHeldPoll(20s));
  h.api().InjectFault("getUpdates", emulator::Fault::Hang(60s));
  std::size_t failures = CountLines(h.BotLog(), kRetryLine);

  // The held poll ends with the first text, and the next one hangs; the
  // second text waits until the bot gives up on it.
  h.SendText(teacher, "📚 Classes");
  ASSERT_TRUE(WaitForLines(h, kRetryLine, failures + 1, 60s));
  h.SendText(teacher, "📐 Templates");
  auto texts = BotHarness::SentTexts(h.Sync());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with(kClassesStart));
  EXPECT_TRUE(texts[1].starts_with(kTemplatesStart));
  EXPECT_TRUE(HasLineStartingWith(h.BotLog(),
                                  "Post \"" + h.api().base_url() + "/bot<token>/getUpdates\": "));
}

// The calls of one method among calls.
std::vector<emulator::Call> CallsOf(const std::vector<emulator::Call>& calls,
                                    std::string_view method) {
  std::vector<emulator::Call> out;
  for (const auto& call : calls) {
    if (call.method == method) out.push_back(call);
  }
  return out;
}

TEST_F(BotApiFaults, ASendMeetingATransientFailureIsTriedAgainAndReachesTheTeacher) {
  auto& h = harness();
  struct {
    const char* name;
    emulator::Fault fault;
    // The failed try was carried out before the connection broke: the try
    // after it may be refused as a repetition (a deleted message) or show
    // twice.
    bool carried_out;
  } faults[] = {
      {"429 naming a pause", emulator::Fault::TooManyRequests(1), false},
      {"502 page from the front proxy", emulator::Fault::BadGateway(), false},
      {"500 with Telegram's error body", emulator::Fault::ApiError(500, "Internal Server Error"),
       false},
      {"connection reset after the headers", emulator::Fault::Drop(), true},
      {"connection closed in the middle of the body", emulator::Fault::Truncate(), true},
      {"no answer at all", emulator::Fault::Hang(60s), false},
  };
  for (const char* method : {"sendMessage", "deleteMessage", "sendDocument"}) {
    for (const auto& c : faults) {
      SCOPED_TRACE(std::string(method) + ", " + c.name);
      std::string retry_line = std::string(method) + " failed (";
      std::size_t retries = CountLines(h.BotLog(), retry_line);
      std::string method_name = method;
      if (method_name == "sendDocument") {
        // The end of a score entry sends the workbook.
        ASSERT_TRUE(h.Query("TRUNCATE classes, students, templates RESTART IDENTITY CASCADE"));
        Conversation conversation(h, teacher);
        conversation.Begin({"Ann"});
        h.api().InjectFault(method, c.fault);
        h.SendText(teacher, "7");
      } else if (method_name == "sendMessage") {
        h.api().InjectFault(method, c.fault);
        h.SendText(teacher, "📚 Classes");
      } else {
        h.SendText(teacher, "📚 Classes");
        h.Sync();
        h.api().InjectFault(method, c.fault);
        ASSERT_TRUE(h.PressData(teacher, "Return to classes."));
      }
      auto calls = h.Sync(60s);
      auto tries = CallsOf(calls, method);
      ASSERT_EQ(tries.size(), 2u);
      if (!c.carried_out) {
        EXPECT_TRUE(tries[1].ok()) << tries[1].reply;
      }
      EXPECT_EQ(CountLines(h.BotLog(), retry_line), retries + 1);

      // What the teacher sees is complete.
      if (method_name == "sendDocument") {
        EXPECT_FALSE(h.api().Documents(teacher.id).empty());
        EXPECT_TRUE(BotHarness::SentTexts(calls).back().starts_with(kTemplatesStart));
      } else if (method_name == "deleteMessage") {
        auto pressed = h.api().GetMessage(teacher.id, std::stoll(tries[0].param("message_id")));
        ASSERT_TRUE(pressed.has_value());
        EXPECT_TRUE(pressed->deleted);
      }
      auto last = h.LastBotMessage(teacher);
      ASSERT_TRUE(last.has_value());
      if (method_name != "sendDocument") {
        EXPECT_TRUE(last->text.starts_with(kClassesStart)) << last->text;
      }
    }
  }
}

TEST_F(BotApiFaults, ASendThatKeepsFailingOrIsRefusedIsLoggedAsItsStepSays) {
  auto& h = harness();
  struct {
    const char* name;
    emulator::Fault fault;
    std::string error;
    std::size_t tries;
  } cases[] = {
      {"a 5xx on every try", emulator::Fault::ApiError(500, "Internal Server Error", 3),
       "Internal Server Error", 3},
      {"a chat that blocked the bot",
       emulator::Fault::ApiError(403, "Forbidden: bot was blocked by the user"),
       "Forbidden: bot was blocked by the user", 1},
      {"a request Telegram calls wrong",
       emulator::Fault::ApiError(400, "Bad Request: chat not found"), "Bad Request: chat not found",
       1},
      {"a 429 asking for more than half a minute", emulator::Fault::TooManyRequests(120),
       "Too Many Requests: retry after 120", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string classes_error = "An error occured in Classes Query Method: " + c.error;
    std::size_t classes_errors = CountLines(h.BotLog(), classes_error);
    h.api().InjectFault("sendMessage", c.fault);
    h.SendText(teacher, "📚 Classes");
    auto calls = h.Sync();
    EXPECT_EQ(CallsOf(calls, "sendMessage").size(), c.tries);
    EXPECT_EQ(CountLines(h.BotLog(), classes_error), classes_errors + 1);

    std::size_t send_errors = CountLines(h.BotLog(), c.error);
    h.api().InjectFault("sendMessage", c.fault);
    h.SendText(teacher, "📐 Templates");
    calls = h.Sync();
    ASSERT_EQ(calls.size(), c.tries + 1);
    EXPECT_TRUE(calls[0].param("text").starts_with(kTemplatesStart));
    EXPECT_TRUE(calls.back().ok());
    EXPECT_EQ(calls.back().param("text"), InEnglish(Text::kTryAgainLaterBlank));
    EXPECT_EQ(CountLines(h.BotLog(), c.error), send_errors + 1);

    // A failed answer to a press is logged, never tried again, and the press
    // is still served.
    std::size_t answer_errors = CountLines(h.BotLog(), c.error);
    emulator::Fault once = c.fault;
    once.times = 1;
    h.api().InjectFault("answerCallbackQuery", once);
    ASSERT_TRUE(h.PressData(teacher, "Return to classes."));
    calls = h.Sync();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(CallsOf(calls, "answerCallbackQuery").size(), 1u);
    EXPECT_EQ(calls[1].method, "deleteMessage");
    EXPECT_TRUE(calls[2].param("text").starts_with(kClassesStart));
    EXPECT_EQ(CountLines(h.BotLog(), c.error), answer_errors + 1);

    EXPECT_EQ(h.Stage(teacher.id).value_or("<none>"), "main");
  }
}

TEST_F(BotApiFaults, AnAnswerToAPressIsTriedOnceAndThePressIsServedWhateverBecomesOfIt) {
  auto& h = harness();
  h.SendText(teacher, "📚 Classes");
  h.Sync();
  struct {
    const char* name;
    emulator::Fault fault;
  } faults[] = {
      {"500 with Telegram's error body", emulator::Fault::ApiError(500, "Internal Server Error")},
      {"429 naming a pause", emulator::Fault::TooManyRequests(1)},
      {"connection reset after the headers", emulator::Fault::Drop()},
      // Given up after its own short limit, long before the stall limit.
      {"no answer at all", emulator::Fault::Hang(30s)},
  };
  for (const auto& c : faults) {
    SCOPED_TRACE(c.name);
    h.api().InjectFault("answerCallbackQuery", c.fault);
    auto query_id = h.PressData(teacher, "Return to classes.");
    ASSERT_TRUE(query_id.has_value());
    auto calls = h.Sync();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "answerCallbackQuery");
    EXPECT_EQ(calls[0].param("callback_query_id"), *query_id);
    EXPECT_EQ(calls[1].method, "deleteMessage");
    EXPECT_TRUE(calls[2].param("text").starts_with(kClassesStart));
  }
  EXPECT_EQ(CountLines(h.BotLog(), "answerCallbackQuery failed ("), 0u);
}

// A call whose every try fails, with a short deadline for all of them.
class CallDeadlines : public testsupport::TeacherTest {
 protected:
  CallDeadlines() : TeacherTest(BotHarness::MakeUser(9'300'000'061)) {}
  BotHarness::Options HarnessOptions() const override {
    BotHarness::Options options;
    options.env = {"TELEGRAM_CALL_TIMEOUT=3", "TELEGRAM_STALL_TIMEOUT=30"};
    return options;
  }
};

TEST_F(CallDeadlines, ACallIsNotTriedAgainPastItsDeadlineAndTheBotGoesOn) {
  auto& h = harness();
  struct {
    const char* name;
    emulator::Fault fault;
    std::size_t tries;  // three are allowed: the deadline ends them sooner
    std::string error;
  } cases[] = {
      // Tried at once and after 2 s; a third try would start after 4 s.
      {"429 naming a pause of 2 s every time", emulator::Fault::TooManyRequests(2, -1), 2,
       "Too Many Requests: retry after 2"},
      // The first try runs into the deadline: no time is left for another.
      {"no answer at all", emulator::Fault::Hang(20s, -1), 1,
       "Post \"" + h.api().base_url() + "/bot<token>/sendMessage\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string step_error = "An error occured in Classes Query Method: " + c.error;
    std::size_t step_errors = CountLines(h.BotLog(), step_error);
    h.api().InjectFault("sendMessage", c.fault);
    h.SendText(teacher, "📚 Classes");
    auto calls = h.Sync();
    h.api().ClearFaults();
    EXPECT_EQ(CallsOf(calls, "sendMessage").size(), c.tries);
    EXPECT_EQ(CountLines(h.BotLog(), step_error), step_errors + 1);

    h.SendText(teacher, "📐 Templates");
    auto texts = BotHarness::SentTexts(h.Sync());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with(kTemplatesStart)) << texts[0];
  }
}

// The bot asked to stop while it still has work in hand.
class Stopping : public testsupport::TeacherTest {
 protected:
  Stopping() : TeacherTest(BotHarness::MakeUser(9'300'000'071)) {}
  BotHarness::Options HarnessOptions() const override {
    BotHarness::Options options;
    options.env = {"BOT_STOP_TIMEOUT=1"};
    return options;
  }
};

TEST_F(Stopping, SigtermCutsAWaitBeforeARetryShortAndTheBotEndsWithItsUpdateConfirmed) {
  auto& h = harness();
  auto before = h.api().LastSeq();
  h.api().InjectFault("sendMessage", emulator::Fault::TooManyRequests(30));
  h.SendText(teacher, "📚 Classes");
  ASSERT_TRUE(WaitForLines(
      h, "sendMessage failed (Too Many Requests: retry after 30); trying again in 30000 ms", 1));
  ExpectBotToEnd();
  // Well before the half minute the retry would have waited.
  auto status = h.StopBot(SIGTERM, 15s);
  ASSERT_TRUE(status.has_value()) << "the wait before the retry held the stop";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(CallsOf(h.api().CallsSince(before), "sendMessage").size(), 1u);
  EXPECT_EQ(h.api().PendingUpdates(), 0u);
}

TEST_F(Stopping, UpdatesFetchedBeforeASigtermAreHandledOnlyWhileTheStopBudgetLastsAndTheRestLater) {
  auto& h = harness();
  auto before = h.api().LastSeq();
  // Each reply takes 2 s, twice the stop budget.
  h.api().InjectFault("sendMessage", emulator::Fault::Delay(2s, -1));
  // The bot polls again only once it has handled what it fetched: the five
  // messages sent while it handles a first one come in one batch.
  auto first = h.SendText(teacher, "📚 Classes");
  ASSERT_TRUE(h.WaitUntilFetched(first, before, 20s));
  auto batch = h.api().LastSeq();
  emulator::Message last;
  for (int i = 0; i < 5; ++i) last = h.SendText(teacher, "📚 Classes");
  // The stop comes once the bot holds all five, so that some are fetched and
  // not yet handled when the budget runs out, however busy the machine.
  ASSERT_TRUE(h.WaitUntilFetched(last, batch, 20s));
  ExpectBotToEnd();
  auto status = h.StopBot(SIGTERM, 30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_GT(h.api().PendingUpdates(), 0u);
  EXPECT_TRUE(HasLineStartingWith(h.BotLog(), "stopping: update "));

  h.api().ClearFaults();
  ASSERT_TRUE(h.RestartBot());
  h.Sync();
  std::size_t lists = 0;
  for (const auto& text : BotHarness::SentTexts(h.api().CallsSince(before))) {
    if (text.starts_with(kClassesStart)) ++lists;
  }
  EXPECT_EQ(lists, 6u) << "every message is answered once, before the stop or after the restart";
}

// Things an operator may do around the bot's database.
class SharedDatabase : public testsupport::TeacherTest {
 protected:
  SharedDatabase() : TeacherTest(BotHarness::MakeUser(9'300'000'081)) {}
};

TEST_F(SharedDatabase, AnotherBotsRecordOfTakenUpdatesNeverSilencesThisOne) {
  auto& h = harness();
  // Another bot (another token) on the same database took updates numbered
  // far past this bot's, a moment ago.
  ASSERT_TRUE(h.Query("INSERT INTO taken_updates (bot_id, update_id) VALUES (987654, 9000000000)"));
  ASSERT_EQ(h.StopBot(), 0);
  ASSERT_TRUE(h.RestartBot());
  h.SendText(teacher, "📚 Classes");
  auto texts = BotHarness::SentTexts(h.Sync());
  ASSERT_EQ(texts.size(), 1u) << h.BotLog();
  EXPECT_TRUE(texts[0].starts_with(kClassesStart));
  auto records = h.Query("SELECT bot_id, update_id FROM taken_updates ORDER BY bot_id");
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0][0], std::to_string(h.api().options().bot_id));
  EXPECT_EQ((*records)[1], (BotHarness::Row{"987654", "9000000000"}));
}

TEST_F(SharedDatabase, ASecondProcessOfTheSameBotEndsAtStartWhileTheFirstGoesOnServing) {
  auto& h = harness();
  auto second = h.StartAnotherBot();
  ASSERT_TRUE(second.has_value()) << second.error().text;
  auto status = second->Wait(30s);
  ASSERT_TRUE(status.has_value()) << second->Output();
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(LogTexts(second->Output()),
            std::vector<std::string>{"another process of this bot (id " +
                                     std::to_string(h.api().options().bot_id) +
                                     ") is running on this database; this one ends"});

  h.SendText(teacher, "📚 Classes");
  auto texts = BotHarness::SentTexts(h.Sync());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with(kClassesStart));
}

// A second process of the bot with BOT_STANDBY=yes, waiting beside the one
// that serves.
class Standby : public testsupport::TeacherTest {
 protected:
  Standby() : TeacherTest(BotHarness::MakeUser(9'300'000'091)) {}

  // The standby, once it says it waits; nothing when it did not start.
  std::optional<testsupport::ChildProcess> StartStandby() {
    auto standby = harness().StartAnotherBot({"BOT_STANDBY=yes"});
    EXPECT_TRUE(standby.has_value()) << standby.error().text;
    if (!standby) return std::nullopt;
    EXPECT_TRUE(standby->WaitForOutput("this one waits to take over (standby)", 20s))
        << standby->Output();
    return std::move(*standby);
  }
};

TEST_F(Standby, TakesOverFromAKilledProcessMidBurstWithNothingLostOrTwice) {
  auto& h = harness();
  std::vector<std::string> pupils;
  for (int i = 1; i <= 12; ++i) pupils.push_back("Pupil " + std::to_string(i));
  Conversation conversation(h, teacher);
  conversation.Begin(pupils);
  auto standby = StartStandby();
  ASSERT_TRUE(standby && standby->Running());

  // Slow replies keep the burst in the first process's hands when it dies.
  h.api().InjectFault("sendMessage", emulator::Fault::Delay(100ms, 4));
  auto before = h.api().LastSeq();
  // Pupil i gets i mod 10 (Writing is out of 10).
  for (int i = 1; i <= 12; ++i) h.SendText(teacher, std::to_string(i % 10));
  ASSERT_TRUE(h.api().WaitForCall(
      [](const emulator::Call& call) { return call.method == "sendMessage"; }, before, 20s));
  ExpectBotToEnd();
  ASSERT_TRUE(h.StopBot(SIGKILL).has_value());
  h.api().ClearFaults();

  ASSERT_TRUE(standby->WaitForOutput("took over the bot (id ", 20s)) << standby->Output();
  h.Sync();
  // Each message stored once, in order: one applied twice would have moved
  // the points of every later one to the next pupil.
  std::vector<std::string> expected;
  for (int i = 1; i <= 12; ++i) expected.push_back("[" + std::to_string(i % 10) + "]");
  EXPECT_EQ(conversation.Points(h.db()), expected) << standby->Output();
  EXPECT_EQ(h.api().PendingUpdates(), 0u);
  EXPECT_TRUE(standby->Running());
}

TEST_F(Standby, AHolderWhoseLockSessionIsKilledStopsAndTheStandbyServesOn) {
  auto& h = harness();
  auto standby = StartStandby();
  ASSERT_TRUE(standby);
  // The holder's lock session ends behind its back.
  ASSERT_TRUE(
      h.Query("SELECT pg_terminate_backend(pid) FROM pg_locks "
              "WHERE locktype = 'advisory' AND granted"));
  ASSERT_TRUE(standby->WaitForOutput("took over the bot (id ", 20s)) << standby->Output();
  ExpectBotToEnd();
  auto status = h.bot().Wait(20s);
  ASSERT_TRUE(status.has_value()) << "the old holder kept running";
  EXPECT_EQ(*status, 1);
  EXPECT_TRUE(HasLineStartingWith(h.BotLog(), "another process of this bot (id ")) << h.BotLog();

  h.SendText(teacher, "📚 Classes");
  auto texts = BotHarness::SentTexts(h.Sync());
  ASSERT_EQ(texts.size(), 1u) << standby->Output();
  EXPECT_TRUE(texts[0].starts_with(kClassesStart));
}

TEST_F(Standby, AWaitingStandbyEndsAtOnceOnSigtermAndTheCheckTellsThatAnotherServes) {
  auto standby = StartStandby();
  ASSERT_TRUE(standby);
  auto check = harness().StartAnotherBot({}, {"--check"});
  ASSERT_TRUE(check.has_value());
  check->Wait(30s);
  EXPECT_NE(check->Output().find("serving: ok (a process of this bot holds its lock (generation "),
            std::string::npos)
      << check->Output();
  ASSERT_TRUE(standby->Signal(SIGTERM));
  auto status = standby->Wait(5s);
  ASSERT_TRUE(status.has_value()) << "the standby did not end at once";
  EXPECT_EQ(*status, 0);
  // It said it waits, and did nothing else.
  EXPECT_EQ(LogTexts(standby->Output()),
            std::vector<std::string>{"another process of this bot (id " +
                                     std::to_string(harness().api().options().bot_id) +
                                     ") is running on this database; this one waits to take "
                                     "over (standby)"});
}

// PostgreSQL stopped and started under the bot: a cluster of the suite's own,
// never the shared test database.
class DatabaseOutage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::PrivatePostgres::Available()) return;
    auto created = testsupport::PrivatePostgres::Create();
    if (created) {
      pg = std::move(*created);
    } else {
      create_error = created.error().text;
    }
  }
  static void TearDownTestSuite() { pg.reset(); }
  void SetUp() override {
    if (!testsupport::PrivatePostgres::Available()) {
      MARKBOT_SKIP_OR_FAIL_WITHOUT_DATABASE("PostgreSQL is not installed");
    }
    ASSERT_TRUE(pg) << create_error;
  }

  static std::unique_ptr<testsupport::PrivatePostgres> pg;
  static std::string create_error;
};

std::unique_ptr<testsupport::PrivatePostgres> DatabaseOutage::pg;
std::string DatabaseOutage::create_error;

TEST_F(DatabaseOutage, ARestartWhileTheBotIsIdleGoesUnnoticed) {
  auto started = BotHarness::Start(pg->url());
  ASSERT_TRUE(started.has_value()) << started.error().text;
  BotHarness& h = **started;
  auto teacher = BotHarness::MakeUser(9'300'000'012);
  ASSERT_TRUE(h.Register(teacher));  // the bot now holds idle connections

  ASSERT_TRUE(pg->Stop());
  ASSERT_TRUE(pg->Start());
  h.SendText(teacher, "📚 Classes");
  auto texts = BotHarness::SentTexts(h.Sync());
  ASSERT_EQ(texts.size(), 1u) << h.BotLog();
  EXPECT_TRUE(texts[0].starts_with(kClassesStart));
  EXPECT_TRUE(h.bot().Running());
}

TEST_F(DatabaseOutage, PressesAreOnlyLoggedAMessageEndsTheBotAndARestartGoesOnWithNothingLost) {
  auto started = BotHarness::Start(pg->url());
  ASSERT_TRUE(started.has_value()) << started.error().text;
  BotHarness& h = **started;
  auto teacher = BotHarness::MakeUser(9'300'000'011);
  ASSERT_TRUE(h.Register(teacher));
  Conversation conversation(h, teacher);
  conversation.Begin({"Ann", "Ben", "Cid"});
  h.SendText(teacher, "8");
  ASSERT_EQ(BotHarness::SentTexts(h.Sync()),
            std::vector<std::string>{Accepted("Ann", 1, 3) + ScoresQuestion("Ben")});
  auto before = testsupport::TableRows(h.db());

  ASSERT_TRUE(pg->Stop());
  // A press is answered and its store failure only logged.
  ASSERT_TRUE(h.PressData(teacher,
                          "Manage template with ID " + std::to_string(conversation.template_id())));
  auto calls = h.Sync();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].method, "answerCallbackQuery");
  EXPECT_TRUE(HasLineStartingWith(h.BotLog(), "An error occured in Class Query Method: "));
  EXPECT_TRUE(h.bot().Running());

  // A message ends the process at its registration test.
  h.SendText(teacher, "9");
  auto status = h.bot().Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the bot kept running without its database";
  EXPECT_EQ(*status, 1);
  auto texts = LogTexts(h.BotLog());
  ASSERT_FALSE(texts.empty());
  EXPECT_TRUE(texts.back().starts_with("failed to connect to the database: ")) << texts.back();
  // Unconfirmed, the message waits at the Bot API for the next start.
  EXPECT_GT(h.api().PendingUpdates(), 0u);

  ASSERT_TRUE(pg->Start());
  auto db = testsupport::TestDatabase::Connect(pg->url());
  ASSERT_TRUE(db.has_value()) << db.error().text;
  EXPECT_EQ(testsupport::TableRows(**db), before) << "a row changed while the database was away";

  ASSERT_TRUE(h.RestartBot());
  EXPECT_EQ(BotHarness::SentTexts(h.Sync()),
            std::vector<std::string>{Accepted("Ben", 2, 3) + ScoresQuestion("Cid")})
      << h.BotLog();
  EXPECT_EQ(conversation.Points(**db), (std::vector<std::string>{"[8]", "[9]", ""}));
  EXPECT_TRUE(h.LinesWithToken().empty());
}

TEST_F(DatabaseOutage,
       AConnectionThatGoesSilentEndsTheBotAtItsDeadlineAndARestartHandlesTheMessageOnce) {
  auto relay = testsupport::TcpRelay::Start(pg->socket_path());
  ASSERT_TRUE(relay.has_value()) << relay.error().text;
  BotHarness::Options options;
  options.bot_database_url = "host=127.0.0.1 port=" + std::to_string((*relay)->port()) +
                             " user=postgres dbname=postgres sslmode=disable";
  options.env = {"DATABASE_REPLY_TIMEOUT=2", "DATABASE_CONNECT_TIMEOUT=2"};
  auto started = BotHarness::Start(pg->url(), options);
  ASSERT_TRUE(started.has_value()) << started.error().text;
  BotHarness& h = **started;
  auto teacher = BotHarness::MakeUser(9'300'000'013);
  ASSERT_TRUE(h.Register(teacher));
  Conversation conversation(h, teacher);
  conversation.Begin({"Ann", "Ben"});

  // The path to the server stays open and carries nothing: neither the
  // kernel nor the server notices.
  (*relay)->Freeze();
  h.SendText(teacher, "8");
  auto status = h.bot().Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the bot kept waiting on a silent database";
  EXPECT_EQ(*status, 1);
  // The message's first statement meets the silent connection and is given
  // up at its deadline; when the bot was still reading for the press before
  // it (a press's answer comes before its reads), that read met the silence
  // and the message finds only a connection attempt that times out.
  auto texts = LogTexts(h.BotLog());
  ASSERT_FALSE(texts.empty());
  EXPECT_TRUE(texts.back().starts_with("the database did not answer within 2 s") ||
              texts.back().starts_with("failed to connect to the database: "))
      << h.BotLog();
  EXPECT_GT(h.api().PendingUpdates(), 0u);
  EXPECT_EQ(conversation.Points(h.db()), (std::vector<std::string>{"", ""}));

  // The dead connections go; the bot's lock goes with its session.
  (*relay)->Thaw();
  std::string held;
  for (int i = 0; i < 100 && held != "0"; ++i) {
    auto rows = h.Query("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'");
    held = rows && !rows->empty() ? rows->front().front().value_or("") : "";
    if (held != "0") std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(held, "0");
  ASSERT_TRUE(h.RestartBot());
  EXPECT_EQ(BotHarness::SentTexts(h.Sync()),
            std::vector<std::string>{Accepted("Ann", 1, 2) + ScoresQuestion("Ben")})
      << h.BotLog();
  EXPECT_EQ(conversation.Points(h.db()), (std::vector<std::string>{"[8]", ""}));
}

// The points typed, in students' order, of each conversation (none skipped).
std::vector<std::vector<int>> TypedPoints(std::vector<Conversation>& conversations,
                                          testsupport::TestDatabase& db) {
  std::vector<std::vector<int>> all;
  for (auto& conversation : conversations) {
    std::vector<int> points;
    for (const auto& stored : conversation.Points(db)) {
      if (!stored.empty()) points.push_back(std::stoi(stored.substr(1)));
    }
    all.push_back(points);
  }
  return all;
}

// Replies accepting points among calls, per chat.
std::map<std::int64_t, int> AcceptedReplies(const std::vector<emulator::Call>& calls) {
  std::map<std::int64_t, int> replies;
  for (const auto& call : calls) {
    if (call.method == "sendMessage" && call.ok() && IsAcceptance(call.param("text")))
      ++replies[std::stoll(call.param("chat_id"))];
  }
  return replies;
}

TEST_F(DatabaseOutage, MessagesQueuedWhileTheDatabaseIsDownAreEachHandledOnceAfterTheRestart) {
  auto started = BotHarness::Start(pg->url());
  ASSERT_TRUE(started.has_value()) << started.error().text;
  BotHarness& h = **started;
  std::vector<emulator::User> teachers;
  std::vector<Conversation> conversations;
  for (std::int64_t id : {9'300'000'031, 9'300'000'032, 9'300'000'033}) {
    teachers.push_back(BotHarness::MakeUser(id));
    ASSERT_TRUE(h.Register(teachers.back()));
    conversations.emplace_back(h, teachers.back());
    conversations.back().Begin({"Ann", "Ben", "Cid", "Dan", "Eve", "Fay"});
  }
  auto before = h.api().LastSeq();

  ASSERT_TRUE(pg->Stop());
  for (int points = 1; points <= 4; ++points) {
    for (const auto& teacher : teachers) h.SendText(teacher, std::to_string(points));
  }
  auto status = h.bot().Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the bot kept running without its database";
  EXPECT_EQ(*status, 1);

  ASSERT_TRUE(pg->Start());
  ASSERT_TRUE(h.RestartBot());
  h.Sync();
  auto db = testsupport::TestDatabase::Connect(pg->url());
  ASSERT_TRUE(db.has_value()) << db.error().text;
  for (auto& conversation : conversations) {
    EXPECT_EQ(conversation.Points(**db),
              (std::vector<std::string>{"[1]", "[2]", "[3]", "[4]", "", ""}));
  }
  auto replies = AcceptedReplies(h.api().CallsSince(before));
  for (const auto& teacher : teachers) EXPECT_EQ(replies[teacher.id], 4) << teacher.id;
}

// The bot killed outright (kill -9, an OOM kill) in the middle of a burst.
class AbruptEnd : public testsupport::BotTest {};

TEST_F(AbruptEnd, AfterAKillInTheMiddleOfABurstEveryMessageButTheOneInHandIsHandledOnce) {
  auto& h = harness();
  std::vector<emulator::User> teachers;
  std::vector<Conversation> conversations;
  std::vector<std::string> students;
  for (char name = 'A'; name <= 'K'; ++name) students.push_back(std::string("Pupil ") + name);
  for (std::int64_t id : {9'300'000'041, 9'300'000'042, 9'300'000'043, 9'300'000'044}) {
    teachers.push_back(BotHarness::MakeUser(id));
    ASSERT_TRUE(h.Register(teachers.back()));
    conversations.emplace_back(h, teachers.back());
    conversations.back().Begin(students);  // eleven pupils: ten messages never end the entry
  }
  auto before = h.api().LastSeq();

  // Forty messages queued at once, ten from each teacher in turn.
  for (int points = 1; points <= 10; ++points) {
    for (const auto& teacher : teachers) h.SendText(teacher, std::to_string(points));
  }
  std::uint64_t seen = before;
  for (int accepted = 0; accepted < 15; ++accepted) {
    auto reply = h.api().WaitForCall(
        [](const emulator::Call& call) {
          return call.method == "sendMessage" && IsAcceptance(call.param("text"));
        },
        seen, 30s);
    ASSERT_TRUE(reply.has_value()) << h.BotLog();
    seen = reply->seq;
  }
  ASSERT_TRUE(h.StopBot(SIGKILL).has_value());

  ASSERT_TRUE(h.RestartBot());
  h.Sync(60s);
  auto points = TypedPoints(conversations, h.db());
  auto replies = AcceptedReplies(h.api().CallsSince(before));
  std::size_t stored = 0;
  int replied = 0;
  for (std::size_t i = 0; i < teachers.size(); ++i) {
    SCOPED_TRACE(teachers[i].id);
    // A message handled twice stores its points on the next pupil too.
    bool rising = std::adjacent_find(points[i].begin(), points[i].end(), std::greater_equal<>()) ==
                  points[i].end();
    EXPECT_TRUE(rising) << ::testing::PrintToString(points[i]);
    EXPECT_LE(replies[teachers[i].id], 10);
    stored += points[i].size();
    replied += replies[teachers[i].id];
  }
  EXPECT_GE(stored, 39u);
  EXPECT_GE(replied, 39) << h.BotLog();
}

// The spreadsheet service failing, answering nonsense or answering slowly, at
// the end of a score entry.
class SheetServiceFaults : public testsupport::TeacherTest {
 protected:
  SheetServiceFaults() : TeacherTest(BotHarness::MakeUser(9'300'000'021)) {}

  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetServiceAt(service.order_url());
  }

  testsupport::FakeSheetService service;
};

TEST_F(SheetServiceFaults, TheTeacherGetsTheFailureOrTheLateWorkbookAndThePointsStayStored) {
  auto& h = harness();
  struct {
    const char* name;
    int status;
    std::string reply;  // "{file}" stands for the file's address
    std::chrono::milliseconds pause;
    std::string error;  // the start of the error shown; empty: the workbook arrives
  } cases[] = {
      {"500 with an HTML page", 500, "<html><body><h1>500 Internal Server Error</h1></body></html>",
       0ms, "The sheet service refused the mark sheet."},
      {"binary garbage", 200, std::string("\x89PNG\r\n\x1a\n\xff\xfe\x01garbage", 17), 0ms,
       "The sheet service answered with something that is not a workbook."},
      {"an empty body", 200, "", 0ms,
       "The sheet service answered with something that is not a workbook."},
      {"an older service's address, never fetched", 200, R"({"URL":"{file}"})", 0ms,
       "The sheet service answered with something that is not a workbook."},
      {"slowly", 200, std::string(testsupport::FakeSheetService::kWorkbook), 2s, ""},
      {"busy at every try", 503, R"({"error":"16 connections are served already"})", 0ms,
       "The sheet service refused the mark sheet."},
  };
  int points = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(h.Query("TRUNCATE classes, students, templates RESTART IDENTITY CASCADE"));
    Conversation conversation(h, teacher);
    conversation.Begin({"Ann"});
    std::string reply = c.reply;
    if (auto at = reply.find("{file}"); at != std::string::npos)
      reply.replace(at, 6, service.file_url());
    service.Answer(c.status, reply, c.pause);

    std::string typed = std::to_string(++points);
    std::size_t orders = service.bodies().size();
    h.SendText(teacher, typed);
    auto calls = h.Sync();
    // Only a busy service is asked again.
    EXPECT_EQ(service.bodies().size() - orders, c.status == 503 ? 3u : 1u);
    if (c.error.empty()) {
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0].method, "sendDocument");
      ASSERT_EQ(calls[0].files.size(), 1u);
      EXPECT_EQ(calls[0].files[0].content, testsupport::FakeSheetService::kWorkbook);
      EXPECT_TRUE(calls[1].param("text").starts_with(kTemplatesStart));
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_TRUE(calls[0].ok()) << calls[0].reply;
      EXPECT_TRUE(calls[0].param("text").starts_with(kSheetFailed + c.error))
          << calls[0].param("text");
      EXPECT_EQ(calls[0].param("reply_markup"),
                testsupport::ResendSheetKeyboard(conversation.assessment_id()));
    }
    EXPECT_EQ(conversation.Points(h.db()), std::vector<std::string>{"[" + typed + "]"});
    EXPECT_EQ(h.Stage(teacher.id).value_or("<none>"), "main");
  }
  EXPECT_EQ(service.fetches(), 0);
  EXPECT_TRUE(h.LinesWithToken().empty());
}

// A spreadsheet service that takes the request and then says nothing.
class SilentSheetService : public testsupport::TeacherTest {
 protected:
  SilentSheetService() : TeacherTest(BotHarness::MakeUser(9'300'000'022)) {}

  BotHarness::Options HarnessOptions() const override {
    auto options = BotHarness::Options::WithSheetServiceAt(service.order_url());
    // The stop's time is shorter than a hung exchange's.
    options.env = {"SHEET_SERVICE_STALL_TIMEOUT=1", "SHEET_SERVICE_TIMEOUT=3",
                   "BOT_STOP_TIMEOUT=1"};
    return options;
  }
  std::vector<emulator::User> Registered() const override { return {teacher, colleague}; }

  testsupport::FakeSheetService service;
  emulator::User colleague = BotHarness::MakeUser(9'300'000'023);
};

TEST_F(SilentSheetService,
       AnExchangeThatHangsHoldsNobodyElseAndIsAFailedSheetTheTeacherCanSendAgain) {
  auto& h = harness();
  Conversation conversation(h, teacher);
  conversation.Begin({"Ann"});
  service.Answer(200, std::string(service.kWorkbook), 5s);
  h.SendText(teacher, "7");
  // A colleague is answered while the teacher's sheet waits on the service.
  h.SendText(colleague, "📚 Classes");
  auto calls = h.Sync();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].param("chat_id"), std::to_string(colleague.id));
  EXPECT_TRUE(calls[0].param("text").starts_with(InEnglish(Text::kClassesHeader)))
      << calls[0].param("text");
  EXPECT_EQ(calls[1].param("chat_id"), std::to_string(teacher.id));
  EXPECT_TRUE(
      calls[1].param("text").starts_with(kSheetFailed + "The sheet service did not answer."))
      << calls[1].param("text");
  EXPECT_EQ(calls[1].param("reply_markup"),
            testsupport::ResendSheetKeyboard(conversation.assessment_id()));
  EXPECT_EQ(conversation.Points(h.db()), std::vector<std::string>{"[7]"});
  EXPECT_EQ(h.Stage(teacher.id).value_or("<none>"), "main");
  // The operator reads why: the exchange timed out at the service's address.
  EXPECT_NE(h.BotLog().find("Post \"" + service.order_url() + "\": Timeout was reached"),
            std::string::npos)
      << h.BotLog();
}

// Killed, or stopped with less time than the exchange needs: the sheet in
// hand is left in the store and comes once after the restart.
TEST_F(SilentSheetService, ASheetInHandWhenTheBotEndsComesOnceAfterTheRestart) {
  auto& h = harness();
  ExpectBotToEnd();
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal == SIGKILL ? "killed" : "stopped");
    ASSERT_TRUE(h.Query("TRUNCATE classes, students, templates RESTART IDENTITY CASCADE"));
    Conversation conversation(h, teacher);
    conversation.Begin({"Ann"});
    service.Answer(200, std::string(service.kWorkbook), 5s);
    std::size_t ordered = service.bodies().size();
    h.SendText(teacher, "7");
    for (int i = 0; i < 200 && service.bodies().size() == ordered; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(service.bodies().size(), ordered + 1) << "the sheet was never ordered";
    auto status = h.StopBot(signal);
    ASSERT_TRUE(status.has_value());
    if (signal == SIGTERM) {
      EXPECT_EQ(*status, 0);
      EXPECT_TRUE(HasLineStartingWith(h.BotLog(), "stopping: the document job "));
    }

    service.Answer(200, std::string(service.kWorkbook));
    ASSERT_TRUE(h.RestartBot());
    std::vector<std::string> methods;
    for (const auto& call : h.Sync()) {
      if (call.method.starts_with("send")) methods.push_back(call.method);
    }
    // The end of the entry's sheet, and the template list after it.
    EXPECT_EQ(methods, (std::vector<std::string>{"sendDocument", "sendMessage"}));
    EXPECT_EQ(service.bodies().size(), ordered + 2);
    EXPECT_EQ(h.Value("SELECT count(*) FROM sheet_jobs"), "0");
  }
}

// A teacher's documents come one at a time in the order asked, however many
// workers there are; another teacher's are made beside them.
class SheetJobs : public testsupport::TeacherTest {
 protected:
  SheetJobs() : TeacherTest(BotHarness::MakeUser(9'300'000'024)) {}

  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetServiceAt(service.order_url());
  }
  std::vector<emulator::User> Registered() const override { return {teacher, colleague}; }

  testsupport::FakeSheetService service;
  emulator::User colleague = BotHarness::MakeUser(9'300'000'025);
};

TEST_F(SheetJobs, OneTeachersSheetsComeInTheOrderAskedAndAnothersBesideThem) {
  auto& h = harness();
  Conversation conversation(h, teacher);
  conversation.Begin({"Ann", "Ben"});
  service.Answer(200, std::string(service.kWorkbook), 300ms);
  std::int64_t a = conversation.assessment_id();
  auto sheet_now = [&](int position) {
    return handlers::vocab::PupilData(handlers::vocab::kSheetNow, {a, position});
  };
  // Asked without waiting: the sheet now twice, the rest of the entry (its
  // sheet), and a correction (its sheet).
  h.SendText(teacher, "3");
  ASSERT_TRUE(h.PressData(teacher, sheet_now(1)));
  ASSERT_TRUE(h.PressData(teacher, sheet_now(1)));
  h.SendText(teacher, "4");
  ASSERT_TRUE(
      h.PressData(teacher, handlers::vocab::PupilData(handlers::vocab::kCorrectPupil, {a, 0})));
  h.SendText(teacher, "9");
  // The end of the entry's sheet is the third: the template list follows it.
  std::vector<std::string> delivered;
  for (const auto& call : h.Sync()) {
    if (call.method == "sendDocument") delivered.push_back("document");
    if (call.param("text").starts_with(InEnglish(Text::kTemplatesHeader))) {
      delivered.push_back("templates");
    }
  }
  EXPECT_EQ(delivered, (std::vector<std::string>{"document", "document", "document", "templates",
                                                 "document"}));
  EXPECT_EQ(service.max_in_flight(), 1);
  // A sheet is made from the points stored when its turn comes.
  auto bodies = service.bodies();
  ASSERT_EQ(bodies.size(), 4u);
  EXPECT_NE(bodies[3].find("[9]"), std::string::npos) << bodies[3];

  // Two teachers' sheets are made at the same time.
  Conversation other(h, colleague);
  other.Begin({"Cid"});
  ASSERT_TRUE(h.PressData(teacher, std::string(handlers::vocab::kAssessmentSheet) +
                                       std::to_string(conversation.assessment_id())));
  h.SendText(colleague, "5");
  h.Sync();
  EXPECT_EQ(service.max_in_flight(), 2);
}

}  // namespace
