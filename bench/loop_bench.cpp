// The update loop against its floor. Many users run a scripted mix of menu
// texts, class list, class card, adding and removing a student and score
// entry against the real bot (build dir's `bot`), the Bot API emulator and
// PostgreSQL. The same statements and Bot API calls are then issued raw from
// this program (libpq with prepared statements, one libcurl handle kept
// alive) against a twin database and a twin emulator that went through the
// same history, so both sides see the same rows, the same chats and the same
// replies.
//
// Per-update wall time of the bot comes from a saturated pipeline: every user
// keeps one update queued, the bot handles them one at a time, and the gap
// between the last Bot API call of one update and the last call of the next
// is the time the bot spent on that next update. A second, short pass sends
// one update at a time and measures from injecting it to its last call
// (delivery through getUpdates included). The floor is timed per update from
// its first statement to the end of its last call.
//
// Prints rows of a Markdown table on standard output; progress goes to
// standard error.
#include <curl/curl.h>
#include <fmt/format.h>
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "db/assessments.h"
#include "db/classes.h"
#include "db/pool.h"
#include "db/schema.h"
#include "db/updates.h"
#include "db/users.h"
#include "emulator/bot_api.h"
#include "handlers/menu.h"
#include "handlers/vocabulary.h"
#include "models/records.h"
#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using common::ErrorKind;
using common::Fail;
using namespace std::chrono_literals;
namespace vocab = handlers::vocab;

// ---------------------------------------------------------------- settings

struct Settings {
  std::string server;  // key=value connection string without dbname
  std::string bot;     // the bot program; empty: the one of this build
  int updates = 30000;
  int users = 48;
  int chunk = 2000;
  int latency_updates = 1000;
  int max_seconds = 240;
};

constexpr const char* kUsage =
    "Usage: loop_bench --server=CONNINFO [--updates=N] [--users=N] [--latency-updates=N]\n"
    "                  [--max-seconds=N] [--bot=PATH]\n"
    "CONNINFO is a key=value PostgreSQL connection string without dbname; the\n"
    "superuser it names creates the databases loopbench_bot and loopbench_floor.\n"
    "--bot runs another build of the bot (an older one, to compare).\n";

std::optional<Settings> ParseArgs(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (!arg.starts_with(name)) return std::nullopt;
      return std::string(arg.substr(name.size()));
    };
    auto number = [&](std::string_view name, int& into) {
      auto text = value(name);
      if (!text) return false;
      into = std::max(0, std::atoi(text->c_str()));
      return true;
    };
    if (auto server = value("--server=")) {
      settings.server = *server;
    } else if (auto bot = value("--bot=")) {
      settings.bot = *bot;
    } else if (!number("--updates=", settings.updates) && !number("--users=", settings.users) &&
               !number("--latency-updates=", settings.latency_updates) &&
               !number("--max-seconds=", settings.max_seconds)) {
      return std::nullopt;
    }
  }
  if (settings.server.empty() || settings.users == 0) return std::nullopt;
  return settings;
}

// ---------------------------------------------------------------- PostgreSQL

using ConnPtr = std::unique_ptr<PGconn, db::PGconnDeleter>;
using ResultPtr = std::unique_ptr<PGresult, db::PGresultDeleter>;

common::Result<ConnPtr> Connect(const std::string& conninfo) {
  // Notices (a database dropped that was not there) are not worth a line.
  ConnPtr conn(PQconnectdb((conninfo + " options='-c client_min_messages=warning'").c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    return Fail(ErrorKind::kDatabase, "cannot connect: " + std::string(PQerrorMessage(conn.get())));
  }
  return conn;
}

common::Result<ResultPtr> Exec(PGconn* conn, const std::string& sql,
                               const std::vector<std::string>& params = {}) {
  std::vector<const char*> values;
  for (const auto& param : params) values.push_back(param.c_str());
  ResultPtr result(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0));
  auto status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return Fail(ErrorKind::kDatabase, sql.substr(0, 60) + ": " + PQerrorMessage(conn));
  }
  return result;
}

// ---------------------------------------------------------------- the script

enum class Step {
  kMainMenu,
  kClasses,
  kManageClass,
  kAddStudentsPrompt,
  kAddStudent,
  kRemoveStudentsPrompt,
  kRemoveStudent,
  kTemplates,
  kManageTemplate,
  kUseTemplate,
  kChooseClass,
  kFirstScores,
  kSecondScores,
};

struct StepInfo {
  Step step;
  std::string_view name;
  bool press;                           // a button press, else a text
  std::vector<std::string_view> calls;  // the Bot API calls it brings, in order
};

// One round of a user's day: every screen and step the mix covers. Each class
// keeps three students: one is added and the same one removed, and score entry
// stops before the last student, so the rows stay the same size however long
// the run.
const std::vector<StepInfo>& Cycle() {
  static const std::vector<StepInfo> cycle = {
      {Step::kMainMenu, "main menu text", false, {"sendMessage"}},
      {Step::kClasses, "classes text", false, {"sendMessage"}},
      {Step::kManageClass,
       "class card button",
       true,
       {"answerCallbackQuery", "deleteMessage", "sendMessage"}},
      {Step::kAddStudentsPrompt,
       "add students button",
       true,
       {"answerCallbackQuery", "deleteMessage", "sendMessage"}},
      {Step::kAddStudent, "student name", false, {"sendMessage", "sendMessage"}},
      {Step::kRemoveStudentsPrompt,
       "remove students button",
       true,
       {"answerCallbackQuery", "sendMessage"}},
      {Step::kRemoveStudent, "student number", false, {"sendMessage", "sendMessage"}},
      {Step::kTemplates, "templates text", false, {"sendMessage"}},
      {Step::kManageTemplate,
       "template card button",
       true,
       {"answerCallbackQuery", "deleteMessage", "sendMessage"}},
      {Step::kUseTemplate,
       "use template button",
       true,
       {"answerCallbackQuery", "deleteMessage", "sendMessage"}},
      {Step::kChooseClass, "class ID", false, {"sendMessage"}},
      {Step::kFirstScores, "first scores", false, {"sendMessage"}},
      {Step::kSecondScores, "second scores", false, {"sendMessage"}},
  };
  return cycle;
}

constexpr int kStudentsPerClass = 3;
constexpr std::string_view kCriteria = R"(["Reading 10","Writing 10"])";

struct UserState {
  emulator::User user;
  std::int64_t class_id = 0;
  std::int64_t template_id = 0;
  std::size_t next = 0;  // position in the cycle
};

// The text a step sends, or the data of the button it presses.
std::string Input(const UserState& state, Step step) {
  std::string class_id = std::to_string(state.class_id);
  std::string template_id = std::to_string(state.template_id);
  switch (step) {
    case Step::kMainMenu:
      return std::string(handlers::English(handlers::Text::kMenuMain));
    case Step::kClasses:
      return std::string(handlers::English(handlers::Text::kMenuClasses));
    case Step::kManageClass:
      return vocab::WithID(vocab::kManageClass, class_id);
    case Step::kAddStudentsPrompt:
      return vocab::WithID(vocab::kAddStudents, class_id);
    case Step::kAddStudent:
      return fmt::format("Newcomer {}", state.user.id);
    case Step::kRemoveStudentsPrompt:
      return vocab::WithID(vocab::kRemoveStudents, class_id);
    case Step::kRemoveStudent:
      return std::to_string(kStudentsPerClass + 1);
    case Step::kTemplates:
      return std::string(handlers::English(handlers::Text::kMenuTemplates));
    case Step::kManageTemplate:
      return vocab::WithID(vocab::kManageTemplate, template_id);
    case Step::kUseTemplate:
      return vocab::WithID(vocab::kUseTemplate, template_id);
    case Step::kChooseClass:
      return class_id;
    case Step::kFirstScores:
      return "8\n9";
    case Step::kSecondScores:
      return "7\n10";
  }
  return {};
}

// One update of the run: what the user did, when, and what the bot called.
struct Update {
  std::size_t user = 0;
  const StepInfo* info = nullptr;
  std::string input;
  std::int64_t message_id = 0;  // the pressed message
  Clock::time_point injected;
  Clock::time_point done;
  std::vector<emulator::Call> calls;
  std::size_t polls = 0;      // getUpdates answered while it was handled
  double floor_us = 0;        // the statements and calls
  double floor_fetch_us = 0;  // getUpdates before them
  double floor_cpu_us = 0;    // the floor thread's processor time for both
};

// ---------------------------------------------------------------- the bot side

// Injects updates into the bot's emulator and notes when each is finished:
// the bot handles updates strictly in order, so the update at the head of the
// queue is finished once the emulator has answered as many calls (getUpdates
// aside) as its step brings.
class BotDriver {
 public:
  explicit BotDriver(emulator::BotApiEmulator& api)
      : api_(api), seen_(api.LastSeq()), monitor_([this] { Monitor(); }) {}
  ~BotDriver() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    monitor_.join();
  }

  // Runs the updates (filled in but for the press targets), keeping at most
  // window of them queued in the bot.
  common::Status Run(std::vector<Update>& updates, std::vector<UserState>& users,
                     std::size_t window) {
    std::size_t next = 0;
    std::size_t finished = 0;
    auto inject = [&] {
      auto& update = updates[next];
      const auto& user = users[update.user].user;
      if (update.info->press) {
        auto shown = api_.LastBotMessage(user.id, /*skip_deleted=*/true);
        if (!shown || !HasButtonWith(*shown, update.input)) {
          return common::Status(
              Fail(ErrorKind::kInvalid,
                   fmt::format("user {} sees no button with data \"{}\"", user.id, update.input)));
        }
        update.message_id = shown->message_id;
      }
      {
        std::lock_guard lock(mutex_);
        queued_.push_back(&update);
      }
      changed_.notify_all();
      update.injected = Clock::now();
      if (update.info->press) {
        if (auto pressed = api_.Press(user, update.message_id, update.input); !pressed) {
          return common::Status(Fail(pressed.error()));
        }
      } else {
        api_.SendText(user, update.input);
      }
      ++next;
      return common::Status();
    };
    while (next < updates.size() && next < window) {
      if (auto injected = inject(); !injected) return injected;
    }
    while (finished < updates.size()) {
      Update* update = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !finished_.empty() || failure_; });
        if (failure_) return Fail(*failure_);
        update = finished_.front();
        finished_.pop_front();
      }
      ++finished;
      if (auto checked = Check(*update); !checked) return checked;
      if (next < updates.size()) {
        if (auto injected = inject(); !injected) return injected;
      }
    }
    return {};
  }

 private:
  static bool HasButtonWith(const emulator::Message& message, const std::string& data) {
    for (const auto& row : message.inline_keyboard) {
      for (const auto& button : row) {
        if (button.callback_data == data) return true;
      }
    }
    return false;
  }

  // The bot made exactly the calls the step brings, and each was answered OK.
  static common::Status Check(const Update& update) {
    bool same = update.calls.size() == update.info->calls.size();
    for (std::size_t i = 0; same && i < update.calls.size(); ++i) {
      same = update.calls[i].method == update.info->calls[i] && update.calls[i].ok();
    }
    if (same) return {};
    std::string got;
    for (const auto& call : update.calls) {
      got += fmt::format(" {}({}: {})", call.method, call.status, call.reply.substr(0, 120));
    }
    return Fail(ErrorKind::kInvalid,
                fmt::format("input \"{}\" of user {} brought:{}", update.input, update.user, got));
  }

  void Monitor() {
    for (;;) {
      Update* update = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
        if (stopping_) return;
        update = queued_.front();
      }
      std::size_t wanted = update->info->calls.size();
      std::size_t counted = 0;
      auto last = api_.WaitForCall(
          [&](const emulator::Call& call) {
            return call.method != "getUpdates" && ++counted == wanted;
          },
          seen_, 30s);
      auto now = Clock::now();
      std::lock_guard lock(mutex_);
      if (!last) {
        failure_ = common::Error(
            ErrorKind::kInvalid,
            fmt::format("the bot did not finish input \"{}\" in 30 s", update->input));
        changed_.notify_all();
        return;
      }
      update->done = now;
      for (auto& call : api_.CallsSince(seen_)) {
        if (call.seq > last->seq) break;
        if (call.method == "getUpdates") {
          ++update->polls;
        } else {
          update->calls.push_back(std::move(call));
        }
      }
      seen_ = last->seq;
      queued_.pop_front();
      finished_.push_back(update);
      changed_.notify_all();
    }
  }

  emulator::BotApiEmulator& api_;
  std::uint64_t seen_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Update*> queued_;
  std::deque<Update*> finished_;
  std::optional<common::Error> failure_;
  bool stopping_ = false;
  std::thread monitor_;
};

// ---------------------------------------------------------------- the floor

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// The bot's statements and Bot API calls issued raw: statements prepared once
// on one connection, calls as form posts over one kept-alive connection.
class Floor {
 public:
  static common::Result<std::unique_ptr<Floor>> Create(const std::string& conninfo,
                                                       emulator::BotApiEmulator& api) {
    auto conn = Connect(conninfo);
    if (!conn) return Fail(conn.error());
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Fail(ErrorKind::kHttp, "cannot create a curl handle");
    auto floor = std::unique_ptr<Floor>(new Floor(std::move(*conn), std::move(curl)));
    floor->base_ = api.base_url() + "/bot" + api.options().token + "/";
    CURL* handle = floor->curl_.get();
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &floor->body_);
    return floor;
  }

  std::size_t calls() const { return calls_; }

  // Fetches the queued update as the bot's poller does (without holding the
  // poll: the floor knows the update is there), confirming the ones before.
  common::Status Fetch() {
    std::map<std::string, std::string> params{{"timeout", "0"}};
    if (offset_ != 0) params.emplace("offset", std::to_string(offset_));
    if (auto fetched = Post("getUpdates", params); !fetched) return fetched;
    auto reply = nlohmann::json::parse(body_, nullptr, /*allow_exceptions=*/false);
    const auto* result = reply.is_object() && reply.contains("result") ? &reply["result"] : nullptr;
    if (!result || !result->is_array() || result->empty() ||
        !result->back().contains("update_id")) {
      return Fail(ErrorKind::kJson, "getUpdates brought no update: " + body_.substr(0, 200));
    }
    offset_ = result->back()["update_id"].get<std::int64_t>() + 1;
    return {};
  }

  // Issues what the bot issued for the update, in the bot's order.
  common::Status Run(const Update& update, const UserState& state) {
    const std::string user = std::to_string(state.user.id);
    const std::string class_id = std::to_string(state.class_id);
    const std::string template_id = std::to_string(state.template_id);
    std::size_t call = 0;
    std::optional<common::Error> error;
    auto sql = [&](std::string_view text, std::vector<std::string> params) -> PGresult* {
      if (error) return nullptr;
      auto result = Statement(text, params);
      if (!result) {
        error = result.error();
        return nullptr;
      }
      return *result;
    };
    auto post = [&] {
      if (error) return;
      if (call >= update.calls.size()) {
        error = common::Error(ErrorKind::kInvalid, "the floor wants more calls than the bot made");
        return;
      }
      const auto& made = update.calls[call++];
      if (auto sent = Post(made.method, made.params); !sent) error = sent.error();
      ++calls_;
    };
    // A transaction as the executor commits it: the writes, the stage and the
    // record of the update, with BEGIN and COMMIT, in one round trip.
    const std::int64_t bot = emulator::Options{}.bot_id;
    const std::int64_t me = state.user.id;
    auto commit = [&](std::vector<db::Statement> writes, std::optional<std::string> stage) {
      if (error) return;
      bool quick = writes.empty() && !stage;
      if (stage) writes.push_back(db::SetStageByUserID(me, *stage));
      writes.push_back(db::RecordTakenUpdate(bot, ++taken_));
      if (auto done = Transaction(writes, quick); !done) error = done.error();
    };
    auto user_row = [&] { sql(kUser, {user}); };
    auto show_class = [&] {
      sql(kClass, {user, class_id});
      return sql(kStudents, {class_id, user});
    };
    std::int64_t& assessment = assessment_of_[me];
    auto score = [&](std::int64_t position, std::string points) {
      std::string id = std::to_string(assessment);
      user_row();
      sql(kAssessment, {user, id});
      sql(kPupils, {user, id});
      commit({db::SetPupilPoints(me, assessment, position, std::move(points))},
             vocab::AssessmentStage(vocab::kStageAssessmentScores, {assessment, position + 1}));
      post();
    };
    const std::string main_stage(vocab::kStageMain);

    // The loop reads the last update a previous run took when the first
    // update arrives, under the bot's own id.
    if (taken_ == 0) {
      // The bot takes its lock once, at start-up.
      sql(kLock, {std::to_string(bot)});
      sql(kLastTaken, {std::to_string(bot)});
    }
    switch (update.info->step) {
      case Step::kMainMenu:
        user_row();
        commit({}, main_stage);
        post();
        break;
      case Step::kClasses:
        user_row();
        commit({}, main_stage);
        sql(kClasses, {user});
        post();
        break;
      case Step::kManageClass:
        user_row();  // a press: the stage and the language of its notice
        post();
        commit({}, std::nullopt);
        post();
        show_class();
        post();
        break;
      case Step::kAddStudentsPrompt:
        user_row();  // a press: the stage and the language of its notice
        post();
        commit({}, vocab::WithID(vocab::kStageAddStudents, class_id));
        post();
        post();
        break;
      case Step::kAddStudent:
        user_row();
        commit({db::AddStudentToUser(me, state.class_id, update.input)}, main_stage);
        post();
        show_class();
        post();
        break;
      case Step::kRemoveStudentsPrompt:
        user_row();  // a press: the stage and the language of its notice
        post();
        commit({}, vocab::WithID(vocab::kStageRemoveStudents, class_id));
        post();
        break;
      case Step::kRemoveStudent: {
        user_row();
        PGresult* students = sql(kStudents, {class_id, user});
        std::int64_t last =
            students && PQntuples(students) > kStudentsPerClass
                ? common::ParseInt64OrZero(PQgetvalue(students, kStudentsPerClass, 0))
                : 0;
        commit({db::RemoveStudentByClassID(me, state.class_id, last)}, main_stage);
        post();
        show_class();
        post();
        break;
      }
      case Step::kTemplates:
        user_row();
        commit({}, main_stage);
        sql(kTemplates, {user});
        post();
        break;
      case Step::kManageTemplate:
        user_row();  // a press: the stage and the language of its notice
        post();
        commit({}, main_stage);
        post();
        sql(kTemplate, {user, template_id});
        post();
        break;
      case Step::kUseTemplate:
        user_row();  // a press: the stage and the language of its notice
        post();
        sql(kClasses, {user});
        commit({}, vocab::ChooseClassStage(template_id));
        post();
        post();
        break;
      case Step::kChooseClass:
        user_row();
        show_class();
        sql(kTemplate, {user, template_id});
        if (PGresult* next = sql(kNextAssessment, {})) {
          assessment = common::ParseInt64OrZero(PQgetvalue(next, 0, 0));
        }
        commit({db::CreateAssessment(me, assessment, state.class_id, state.template_id),
                db::AddPupils(me, assessment, state.class_id)},
               vocab::AssessmentStage(vocab::kStageAssessmentScores, {assessment, 0}));
        post();
        break;
      case Step::kFirstScores:
        score(0, "[8,9]");
        break;
      case Step::kSecondScores:
        score(1, "[7,10]");
        break;
    }
    results_.clear();
    if (error) return Fail(*error);
    if (call != update.calls.size()) {
      return Fail(ErrorKind::kInvalid, "the floor made fewer calls than the bot");
    }
    return {};
  }

 private:
  // The product's statement texts, byte for byte, so that the statistics of
  // the two databases can be compared query by query.
  static constexpr std::string_view kLastTaken =
      "SELECT update_id FROM taken_updates "
      "WHERE bot_id = $1 AND taken_at > now() - interval '24 hours'";
  static constexpr std::string_view kLock =
      "SELECT pg_try_advisory_lock(hashtextextended('markbot bot ' || $1, 0))";
  static constexpr std::string_view kUser =
      "SELECT stage, COALESCE(language, '') FROM users WHERE user_id = $1";
  static constexpr std::string_view kClasses =
      "SELECT id, name, grade, user_id FROM classes WHERE user_id = $1 ORDER BY id";
  static constexpr std::string_view kClass =
      "SELECT id, name, grade, user_id FROM classes WHERE user_id = $1 AND id = $2";
  static constexpr std::string_view kStudents =
      "SELECT id, name, points FROM students WHERE class_id = $1 AND user_id = $2 ORDER BY id";
  static constexpr std::string_view kTemplates =
      "SELECT id, name, user_id, header, criteria FROM templates WHERE user_id = $1 ORDER BY id";
  static constexpr std::string_view kTemplate =
      "SELECT id, name, user_id, header, criteria FROM templates WHERE user_id = $1 AND id = $2";
  static constexpr std::string_view kNextAssessment =
      "SELECT nextval(pg_get_serial_sequence('assessments', 'id'))";
  static constexpr std::string_view kAssessment =
      "SELECT a.id, a.user_id, a.class_id, a.class_name, a.template_id, a.template_name, "
      "a.header, a.criteria, to_char(a.created_at, 'YYYY-MM-DD'), "
      "(SELECT count(*) FROM assessment_pupils p WHERE p.assessment_id = a.id), "
      "(SELECT count(*) FROM assessment_pupils p WHERE p.assessment_id = a.id "
      "AND p.points IS NOT NULL), "
      "(SELECT count(*) FROM assessment_pupils p WHERE p.assessment_id = a.id AND p.absent) "
      "FROM assessments a WHERE a.user_id = $1 AND a.id = $2";
  static constexpr std::string_view kPupils =
      "SELECT position, name, points, absent FROM assessment_pupils "
      "WHERE user_id = $1 AND assessment_id = $2 ORDER BY position";

  Floor(ConnPtr conn, std::unique_ptr<CURL, CurlDeleter> curl)
      : conn_(std::move(conn)), curl_(std::move(curl)) {}

  common::Result<PGresult*> Statement(std::string_view text,
                                      const std::vector<std::string>& params) {
    auto [it, fresh] = prepared_.try_emplace(text, fmt::format("f{}", prepared_.size()));
    if (fresh) {
      ResultPtr prepared(PQprepare(conn_.get(), it->second.c_str(), std::string(text).c_str(),
                                   static_cast<int>(params.size()), nullptr));
      if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        return Fail(ErrorKind::kDatabase, PQerrorMessage(conn_.get()));
      }
    }
    const char* values[8];
    for (std::size_t i = 0; i < params.size() && i < 8; ++i) values[i] = params[i].c_str();
    ResultPtr result(PQexecPrepared(conn_.get(), it->second.c_str(),
                                    static_cast<int>(params.size()), values, nullptr, nullptr, 0));
    auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      return Fail(ErrorKind::kDatabase, PQerrorMessage(conn_.get()));
    }
    results_.push_back(std::move(result));
    return results_.back().get();
  }

  // The statements between BEGIN and COMMIT, sent at once and read back at
  // once (libpq's pipeline mode), each prepared once.
  common::Status Transaction(const std::vector<db::Statement>& statements, bool quick) {
    PGconn* conn = conn_.get();
    auto failed = [&] { return Fail(ErrorKind::kDatabase, PQerrorMessage(conn)); };
    // Preparing is done outside the pipeline, once per text, as the bot does
    // once per connection.
    for (const auto& statement : statements) {
      auto [it, fresh] = prepared_.try_emplace(statement.sql, fmt::format("f{}", prepared_.size()));
      if (!fresh) continue;
      ResultPtr prepared(PQprepare(conn, it->second.c_str(), std::string(statement.sql).c_str(),
                                   static_cast<int>(statement.params.size()), nullptr));
      if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) return failed();
    }
    if (!PQenterPipelineMode(conn)) return failed();
    int commands = 0;
    auto plain = [&](const char* sql) {
      ++commands;
      return PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 0;
    };
    bool sent = plain("BEGIN") && (!quick || plain("SET LOCAL synchronous_commit TO off"));
    std::vector<const char*> values;
    for (const auto& statement : statements) {
      values.clear();
      for (const auto& param : statement.params) values.push_back(param ? param->c_str() : nullptr);
      ++commands;
      sent = sent && PQsendQueryPrepared(conn, prepared_[statement.sql].c_str(),
                                         static_cast<int>(values.size()), values.data(), nullptr,
                                         nullptr, 0);
    }
    sent = sent && plain("COMMIT") && PQpipelineSync(conn);
    if (!sent) return failed();
    bool ok = true;
    for (;;) {
      ResultPtr result(PQgetResult(conn));
      if (!result) continue;
      auto status = PQresultStatus(result.get());
      if (status == PGRES_PIPELINE_SYNC) break;
      ok = ok && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
    }
    PQexitPipelineMode(conn);
    if (!ok) return Fail(ErrorKind::kDatabase, "a transaction of the floor failed");
    return {};
  }

  common::Status Post(const std::string& method, const std::map<std::string, std::string>& params) {
    CURL* curl = curl_.get();
    form_.clear();
    for (const auto& [key, value] : params) {
      if (!form_.empty()) form_.push_back('&');
      Escape(key);
      form_.push_back('=');
      Escape(value);
    }
    url_ = base_ + method;
    body_.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form_.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form_.size()));
    if (CURLcode code = curl_easy_perform(curl); code != CURLE_OK) {
      return Fail(ErrorKind::kHttp, curl_easy_strerror(code));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      return Fail(ErrorKind::kHttp, fmt::format("{} answered {}: {}", method, status, body_));
    }
    return {};
  }

  void Escape(const std::string& text) {
    char* escaped = curl_easy_escape(curl_.get(), text.data(), static_cast<int>(text.size()));
    if (escaped) form_ += escaped;
    curl_free(escaped);
  }

  ConnPtr conn_;
  std::unique_ptr<CURL, CurlDeleter> curl_;
  std::map<std::string_view, std::string> prepared_;  // the texts are static
  std::vector<ResultPtr> results_;
  std::string base_;
  std::string url_;
  std::string form_;
  std::string body_;
  std::size_t calls_ = 0;
  std::int64_t offset_ = 0;
  std::int64_t taken_ = 0;
  std::map<std::int64_t, std::int64_t> assessment_of_;  // per user, the one begun last
};

// ---------------------------------------------------------------- measures

struct Memory {
  long rss_kb = -1;
  long private_kb = -1;  // pages no other process shares
};

long FieldKb(const std::string& path, std::string_view field) {
  std::ifstream file(path);
  std::string line;
  long total = -1;
  while (std::getline(file, line)) {
    if (line.starts_with(field)) {
      total = std::max(total, 0L) + std::atol(line.c_str() + field.size());
    }
  }
  return total;
}

Memory ReadMemory(pid_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  Memory memory;
  memory.rss_kb = FieldKb(base + "/status", "VmRSS:");
  long clean = FieldKb(base + "/smaps_rollup", "Private_Clean:");
  long dirty = FieldKb(base + "/smaps_rollup", "Private_Dirty:");
  if (clean >= 0 && dirty >= 0) memory.private_kb = clean + dirty;
  return memory;
}

struct Spread {
  double median = 0;
  double p99 = 0;
  std::size_t count = 0;
};

Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  spread.count = values.size();
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  spread.median = values[values.size() / 2];
  auto at = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size()))) - 1;
  spread.p99 = values[std::min(at, values.size() - 1)];
  return spread;
}

// Statement executions per database, query by query, from pg_stat_statements.
using QueryCounts = std::map<std::string, long>;

std::optional<std::map<std::string, QueryCounts>> StatementCounts(PGconn* admin) {
  auto rows = Exec(admin,
                   "SELECT d.datname, s.query, s.calls FROM pg_stat_statements s "
                   "JOIN pg_database d ON d.oid = s.dbid "
                   "WHERE d.datname IN ('loopbench_bot', 'loopbench_floor')");
  if (!rows) return std::nullopt;
  std::map<std::string, QueryCounts> counts;
  for (int r = 0; r < PQntuples(rows->get()); ++r) {
    counts[PQgetvalue(rows->get(), r, 0)][PQgetvalue(rows->get(), r, 1)] +=
        std::atol(PQgetvalue(rows->get(), r, 2));
  }
  return counts;
}

long Total(const QueryCounts& counts) {
  long total = 0;
  for (const auto& [query, calls] : counts) total += calls;
  return total;
}

// ---------------------------------------------------------------- set-up

constexpr const char* kBotDatabase = "loopbench_bot";
constexpr const char* kFloorDatabase = "loopbench_floor";

// Creates the database afresh with the schema and the same users, classes,
// students and templates; the ids come out the same in both databases.
common::Status Seed(PGconn* admin, const Settings& settings, const char* name,
                    std::vector<UserState>& users) {
  if (auto dropped = Exec(admin, fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", name));
      !dropped) {
    return Fail(dropped.error());
  }
  if (auto created = Exec(admin, fmt::format("CREATE DATABASE {}", name)); !created) {
    return Fail(created.error());
  }
  auto conn = Connect(settings.server + " dbname=" + name);
  if (!conn) return Fail(conn.error());
  if (auto applied = db::ApplySchema(settings.server + " dbname=" + name); !applied) {
    return Fail(applied.error());
  }
  for (auto& state : users) {
    std::string user = std::to_string(state.user.id);
    auto inserted =
        Exec(conn->get(), "INSERT INTO users (user_id, stage) VALUES ($1, 'main')", {user});
    if (!inserted) return Fail(inserted.error());
    auto cls = Exec(conn->get(),
                    "INSERT INTO classes (name, grade, user_id) VALUES ($1, 7, $2) RETURNING id",
                    {fmt::format("7{}", static_cast<char>('A' + state.user.id % 26)), user});
    if (!cls) return Fail(cls.error());
    std::int64_t class_id = std::atoll(PQgetvalue(cls->get(), 0, 0));
    for (int s = 1; s <= kStudentsPerClass; ++s) {
      auto student =
          Exec(conn->get(), "INSERT INTO students (name, class_id, user_id) VALUES ($1, $2, $3)",
               {fmt::format("Student {} of {}", s, user), std::to_string(class_id), user});
      if (!student) return Fail(student.error());
    }
    auto tmpl = Exec(conn->get(),
                     "INSERT INTO templates (name, user_id, header, criteria) "
                     "VALUES ('Quarter test', $1, '{7,2,CHSB}', $2) RETURNING id",
                     {user, std::string(kCriteria)});
    if (!tmpl) return Fail(tmpl.error());
    std::int64_t template_id = std::atoll(PQgetvalue(tmpl->get(), 0, 0));
    if (state.class_id != 0 && (state.class_id != class_id || state.template_id != template_id)) {
      return Fail(ErrorKind::kInvalid, "the two databases were seeded with different ids");
    }
    state.class_id = class_id;
    state.template_id = template_id;
  }
  return {};
}

// The next updates of the users' scripts, in the order they will be injected.
std::vector<Update> Plan(std::vector<UserState>& users, std::size_t count, bool one_at_a_time,
                         std::size_t& turn) {
  std::vector<Update> updates(count);
  const auto& cycle = Cycle();
  for (std::size_t i = 0; i < count; ++i) {
    // Pipelined, each user's next update follows its previous one; one at a
    // time, the users take turns.
    std::size_t user = one_at_a_time ? turn++ % users.size() : i % users.size();
    auto& state = users[user];
    updates[i].user = user;
    updates[i].info = &cycle[state.next];
    updates[i].input = Input(state, cycle[state.next].step);
    state.next = (state.next + 1) % cycle.size();
  }
  return updates;
}

std::string Ms(double us) { return fmt::format("{:.3f} ms", us / 1000.0); }
std::string Mb(long kb) {
  return kb < 0 ? "n/a" : fmt::format("{:.1f} MB", static_cast<double>(kb) / 1024.0);
}

double ThreadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Processor time in microseconds of a process (every thread) or, given
// "/task/<pid>", of its first thread only, which in the bot runs the loop.
double ProcessCpuMicros(pid_t pid, const std::string& thread = "") {
  std::ifstream file("/proc/" + std::to_string(pid) + thread + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto fields = stat.substr(stat.rfind(')') + 2);  // the name may hold blanks
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = fields.find(' ', start)) != std::string::npos; start = end + 1) {
    parts.push_back(fields.substr(start, end - start));
  }
  if (parts.size() < 13) return 0;
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  double ticks = std::atof(parts[11].c_str()) + std::atof(parts[12].c_str());
  return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor time of everyone taking part, read before and after a pass.
struct Backends {
  pid_t bot = 0;    // the PostgreSQL backend serving the bot
  pid_t floor = 0;  // the one serving the floor
};

struct CpuTimes {
  double bot = 0;            // the bot process, every thread
  double loop = 0;           // the bot's loop thread
  double bench = 0;          // this process: the emulators, the users, the timing, the floor
  double bot_backend = 0;    // PostgreSQL for the bot
  double floor_backend = 0;  // PostgreSQL for the floor

  CpuTimes operator-(const CpuTimes& o) const {
    return {bot - o.bot, loop - o.loop, bench - o.bench, bot_backend - o.bot_backend,
            floor_backend - o.floor_backend};
  }
  CpuTimes& operator+=(const CpuTimes& o) {
    bot += o.bot;
    loop += o.loop;
    bench += o.bench;
    bot_backend += o.bot_backend;
    floor_backend += o.floor_backend;
    return *this;
  }
};

CpuTimes Cpu(pid_t bot, const Backends& backends) {
  CpuTimes times;
  times.bot = ProcessCpuMicros(bot);
  times.loop = ProcessCpuMicros(bot, "/task/" + std::to_string(bot));
  times.bench = ProcessCpuMicros(getpid());
  if (backends.bot) times.bot_backend = ProcessCpuMicros(backends.bot);
  if (backends.floor) times.floor_backend = ProcessCpuMicros(backends.floor);
  return times;
}

pid_t BackendPid(PGconn* admin, const char* database) {
  auto rows = Exec(admin,
                   "SELECT pid FROM pg_stat_activity WHERE datname = $1 "
                   "AND backend_type = 'client backend' ORDER BY backend_start LIMIT 1",
                   {database});
  return rows && PQntuples(rows->get()) == 1 ? std::atoi(PQgetvalue(rows->get(), 0, 0)) : 0;
}

struct Report {
  std::size_t handled = 0;               // updates the bot handled, warm-up included
  std::vector<double> bot_us;            // pipelined per-update times
  std::vector<double> floor_us;          // floor per-update times of the same updates
  std::vector<double> latency_us;        // one at a time, inject to last call
  std::vector<double> floor_fetched_us;  // floor with its getUpdates, for the one-at-a-time pass
  CpuTimes bot_pass;                     // over the measured pipelined updates
  CpuTimes floor_pass;                   // over their replay by the floor
  double floor_cpu_us = 0;               // the floor thread over the same updates
  double pipelined_seconds = 0;
  std::size_t pipelined_updates = 0;
  std::size_t bot_calls = 0;
  std::size_t get_updates_calls = 0;
  bool stopped_early = false;
  // The same times step by step, for finding where the difference lies.
  std::map<std::string_view, std::vector<double>> bot_by_step;
  std::map<std::string_view, std::vector<double>> floor_by_step;
};

int Connections(PGconn* admin, const char* database) {
  auto rows = Exec(admin,
                   "SELECT count(*) FROM pg_stat_activity WHERE datname = $1 "
                   "AND backend_type = 'client backend'",
                   {database});
  return rows ? std::atoi(PQgetvalue(rows->get(), 0, 0)) : -1;
}

// Established TCP connections of a process (libcurl's wake-up socket pairs
// and the unix socket to PostgreSQL left out).
int TcpConnections(pid_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base + "/fd", error)) {
    auto target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("socket:["))
      inodes.insert(target.substr(8, target.size() - 9));
  }
  int count = 0;
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    std::ifstream file(base + table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state == "01" && inodes.contains(inode)) ++count;
    }
  }
  return count;
}

common::Status Replay(Floor& floor, emulator::BotApiEmulator& twin, std::vector<Update>& updates,
                      const std::vector<UserState>& users) {
  for (auto& update : updates) {
    const auto& state = users[update.user];
    // The twin emulator goes through the same user actions, so ids and
    // replies match the bot's run.
    if (update.info->press) {
      if (auto pressed = twin.Press(state.user, update.message_id, update.input); !pressed) {
        return Fail(pressed.error());
      }
    } else {
      twin.SendText(state.user, update.input);
    }
    double cpu_start = ThreadCpuMicros();
    auto start = Clock::now();
    if (auto fetched = floor.Fetch(); !fetched) return Fail(fetched.error());
    auto fetched = Clock::now();
    if (auto ran = floor.Run(update, state); !ran) {
      return Fail(ErrorKind::kInvalid,
                  fmt::format("floor, input \"{}\": {}", update.input, ran.error().text));
    }
    auto end = Clock::now();
    update.floor_cpu_us = ThreadCpuMicros() - cpu_start;
    update.floor_fetch_us = std::chrono::duration<double, std::micro>(fetched - start).count();
    update.floor_us = std::chrono::duration<double, std::micro>(end - fetched).count();
  }
  return {};
}

// Per-update times of a pipelined run: the gap between two finished updates,
// counted only when the later one was already queued when the earlier ended.
void AddTimes(const std::vector<Update>& updates, Report& report) {
  for (std::size_t i = 1; i < updates.size(); ++i) {
    std::string_view step = updates[i].info->name;
    report.floor_us.push_back(updates[i].floor_us);
    report.floor_by_step[step].push_back(updates[i].floor_us);
    if (updates[i].injected >= updates[i - 1].done) continue;
    double gap =
        std::chrono::duration<double, std::micro>(updates[i].done - updates[i - 1].done).count();
    report.bot_us.push_back(gap);
    report.bot_by_step[step].push_back(gap);
  }
}

int Main(const Settings& settings) {
  auto started = Clock::now();
  auto deadline = started + std::chrono::seconds(settings.max_seconds);
  auto admin = Connect(settings.server + " dbname=postgres");
  if (!admin) return std::fprintf(stderr, "%s\n", admin.error().text.c_str()), 1;
  bool have_statistics =
      Exec(admin->get(), "CREATE EXTENSION IF NOT EXISTS pg_stat_statements").has_value();

  std::vector<UserState> users(static_cast<std::size_t>(settings.users));
  for (std::size_t i = 0; i < users.size(); ++i) {
    users[i].user.id = 7100000001 + static_cast<std::int64_t>(i);
    users[i].user.first_name = fmt::format("Teacher {}", i + 1);
  }
  for (const char* name : {kBotDatabase, kFloorDatabase}) {
    if (auto seeded = Seed(admin->get(), settings, name, users); !seeded) {
      return std::fprintf(stderr, "seeding %s: %s\n", name, seeded.error().text.c_str()), 1;
    }
  }

  // Only what the bot and the floor execute from here on is counted.
  have_statistics =
      have_statistics && Exec(admin->get(), "SELECT pg_stat_statements_reset()").has_value();

  auto api = emulator::BotApiEmulator::Start();
  auto twin = emulator::BotApiEmulator::Start();
  if (!api || !twin) return std::fprintf(stderr, "cannot start the Bot API emulators\n"), 1;
  for (const auto& state : users) {
    (*api)->AddChat(state.user);
    (*twin)->AddChat(state.user);
  }

  std::string dir = testsupport::MakeTempDir("loopbench");
  testsupport::ProcessOptions options;
  options.log_path = dir + "/bot.log";
  options.env = {"DATABASE_URL=" + settings.server + " dbname=" + kBotDatabase,
                 "TELEGRAM_BOT_API=" + (*api)->options().token,
                 "TELEGRAM_API_URL=" + (*api)->base_url(),
                 "SHEET_SERVICE_URL=http://127.0.0.1:9/v1/xlsx"};
  auto bot = testsupport::ChildProcess::Start(
      settings.bot.empty() ? testsupport::BuildPath("bot") : settings.bot, {}, options);
  if (!bot) return std::fprintf(stderr, "%s\n", bot.error().text.c_str()), 1;
  auto fail = [&](const std::string& text) {
    std::string log = bot->Output();
    if (log.size() > 4000) log = log.substr(log.size() - 4000);
    std::fprintf(stderr, "loop_bench: %s\n--- end of the bot's log ---\n%s\n", text.c_str(),
                 log.c_str());
    std::filesystem::remove_all(dir);
    return 1;
  };
  if (!bot->WaitForOutput("BOT has started...", 20s)) return fail("the bot did not start");
  std::this_thread::sleep_for(1s);
  Memory idle = ReadMemory(bot->pid());

  auto floor = Floor::Create(settings.server + " dbname=" + kFloorDatabase, **twin);
  if (!floor) return fail(floor.error().text);

  Report report;
  Memory warm;
  Backends backends;
  {
    BotDriver driver(**api);
    std::size_t turn = 0;
    auto window = users.size();
    // Warm-up: one round of the cycle for every user, so that every statement
    // is prepared and every buffer has grown to its working size.
    std::size_t warmup = Cycle().size() * users.size();
    std::size_t total = std::max<std::size_t>(warmup, static_cast<std::size_t>(settings.updates));
    std::size_t planned = 0;
    while (planned < total) {
      if (planned > 0 && Clock::now() > deadline) {
        report.stopped_early = true;
        break;
      }
      std::size_t count =
          planned == 0 ? warmup : std::min<std::size_t>(settings.chunk, total - planned);
      auto updates = Plan(users, count, false, turn);
      auto chunk_start = Clock::now();
      auto bot_cpu = Cpu(bot->pid(), backends);
      if (auto ran = driver.Run(updates, users, window); !ran) return fail(ran.error().text);
      auto bot_pass = Cpu(bot->pid(), backends) - bot_cpu;
      auto chunk_seconds = std::chrono::duration<double>(updates.back().done - chunk_start).count();
      auto floor_cpu = Cpu(bot->pid(), backends);
      if (auto replayed = Replay(**floor, **twin, updates, users); !replayed) {
        return fail(replayed.error().text);
      }
      auto floor_pass = Cpu(bot->pid(), backends) - floor_cpu;
      for (const auto& update : updates) {
        report.bot_calls += update.calls.size();
        report.get_updates_calls += update.polls;
      }
      report.handled += count;
      if (planned == 0) {
        warm = ReadMemory(bot->pid());
        // Both have their connection now.
        backends.bot = BackendPid(admin->get(), kBotDatabase);
        backends.floor = BackendPid(admin->get(), kFloorDatabase);
      } else {
        AddTimes(updates, report);
        report.bot_pass += bot_pass;
        report.floor_pass += floor_pass;
        for (const auto& update : updates) report.floor_cpu_us += update.floor_cpu_us;
        report.pipelined_seconds += chunk_seconds;
        report.pipelined_updates += count;
      }
      planned += count;
      std::fprintf(stderr, "loop_bench: %zu updates handled\n", report.handled);
    }
    // One at a time: each update waits for the previous one to finish.
    if (settings.latency_updates > 0 && !report.stopped_early) {
      auto updates = Plan(users, static_cast<std::size_t>(settings.latency_updates), true, turn);
      // A user whose turn comes while its score entry is half-way simply goes on with it.
      if (auto ran = driver.Run(updates, users, 1); !ran) return fail(ran.error().text);
      if (auto replayed = Replay(**floor, **twin, updates, users); !replayed) {
        return fail(replayed.error().text);
      }
      for (const auto& update : updates) {
        report.bot_calls += update.calls.size();
        report.get_updates_calls += update.polls;
        report.latency_us.push_back(
            std::chrono::duration<double, std::micro>(update.done - update.injected).count());
        report.floor_fetched_us.push_back(update.floor_fetch_us + update.floor_us);
      }
      report.handled += updates.size();
    }
  }
  Memory after = ReadMemory(bot->pid());
  int api_connections = TcpConnections(bot->pid());
  int connections = Connections(admin->get(), kBotDatabase);
  bool same_backend = backends.bot != 0 && BackendPid(admin->get(), kBotDatabase) == backends.bot;

  std::optional<std::map<std::string, QueryCounts>> statements;
  if (have_statistics) statements = StatementCounts(admin->get());

  bot->Signal(SIGTERM);
  if (!bot->Wait(20s)) bot->Kill();
  std::filesystem::remove_all(dir);

  auto per_update = [&](double us) {
    return us / static_cast<double>(report.pipelined_updates) / 1000;
  };
  std::fprintf(stderr,
               "loop_bench: processor time per update in ms\n"
               "  bot pass:   bot %.3f (its loop thread %.3f), PostgreSQL %.3f, this process %.3f "
               "(the emulator, the users, the timing)\n"
               "  floor pass: floor %.3f, PostgreSQL %.3f, this process %.3f (the emulator and the "
               "floor)\n",
               per_update(report.bot_pass.bot), per_update(report.bot_pass.loop),
               per_update(report.bot_pass.bot_backend), per_update(report.bot_pass.bench),
               per_update(report.floor_cpu_us), per_update(report.floor_pass.floor_backend),
               per_update(report.floor_pass.bench));
  std::fprintf(stderr, "loop_bench: per step, median and p99 in ms (bot pipelined | floor)\n");
  for (const auto& [step, times] : report.floor_by_step) {
    auto bot_step = SpreadOf(report.bot_by_step[step]);
    auto floor_step = SpreadOf(times);
    std::fprintf(stderr, "  %-22s %7.3f %7.3f | %7.3f %7.3f  (%zu)\n", std::string(step).c_str(),
                 bot_step.median / 1000, bot_step.p99 / 1000, floor_step.median / 1000,
                 floor_step.p99 / 1000, floor_step.count);
  }

  // ---- the rows
  auto bot_spread = SpreadOf(report.bot_us);
  auto floor_spread = SpreadOf(report.floor_us);
  auto latency = SpreadOf(report.latency_us);
  double handled = static_cast<double>(report.handled);
  auto row = [](std::string_view measure, const std::string& figure, std::string_view target = "") {
    std::printf("| %s | %s | %s |\n", std::string(measure).c_str(), figure.c_str(),
                std::string(target).c_str());
  };
  row("update loop: updates handled",
      fmt::format("{} ({} users, {} pipelined and measured, {} one at a time){}", report.handled,
                  users.size(), report.pipelined_updates, latency.count,
                  report.stopped_early ? ", stopped by the time limit" : ""));
  row("bot throughput, pipelined",
      fmt::format("{:.0f} updates/s",
                  static_cast<double>(report.pipelined_updates) / report.pipelined_seconds));
  row("bot per update, pipelined: median / p99",
      Ms(bot_spread.median) + " / " + Ms(bot_spread.p99));
  row("floor per update: median / p99", Ms(floor_spread.median) + " / " + Ms(floor_spread.p99));
  row("bot / floor, median", fmt::format("{:.2f}x", bot_spread.median / floor_spread.median),
      "<= 1.2x");
  row("bot / floor, p99", fmt::format("{:.2f}x", bot_spread.p99 / floor_spread.p99));
  if (latency.count > 0) {
    auto fetched = SpreadOf(report.floor_fetched_us);
    row("one at a time: bot, inject to last call / floor with getUpdates, medians",
        Ms(latency.median) + " / " + Ms(fetched.median) +
            fmt::format(" ({:.2f}x)", latency.median / fetched.median));
  }
  double measured = static_cast<double>(report.pipelined_updates);
  row("processor time per update: bot (its loop thread) / floor client",
      fmt::format("{} ({}) / {}", Ms(report.bot_pass.bot / measured),
                  Ms(report.bot_pass.loop / measured), Ms(report.floor_cpu_us / measured)));
  auto everyone = [](const CpuTimes& t) {
    return t.bot + t.bench + t.bot_backend + t.floor_backend;
  };
  row("processor time per update, everyone on the machine's cores: bot pass / floor pass",
      Ms(everyone(report.bot_pass) / measured) + " / " +
          Ms(everyone(report.floor_pass) / measured));
  if (statements) {
    const auto& bot_counts = (*statements)[kBotDatabase];
    const auto& floor_counts = (*statements)[kFloorDatabase];
    // Where the two differ, each statement with its counts, to see why.
    for (const auto& [query, calls] : bot_counts) {
      auto floor = floor_counts.find(query);
      long floor_calls = floor == floor_counts.end() ? 0 : floor->second;
      if (floor_calls != calls) {
        std::fprintf(stderr, "loop_bench: bot %ld, floor %ld: %s\n", calls, floor_calls,
                     query.c_str());
      }
    }
    for (const auto& [query, calls] : floor_counts) {
      if (!bot_counts.contains(query)) {
        std::fprintf(stderr, "loop_bench: bot 0, floor %ld: %s\n", calls, query.c_str());
      }
    }
    row("statements per update: bot / floor",
        fmt::format("{:.2f} / {:.2f}{}", static_cast<double>(Total(bot_counts)) / handled,
                    static_cast<double>(Total(floor_counts)) / handled,
                    bot_counts == floor_counts ? " (the same statements, query by query)"
                                               : " (DIFFERENT statements)"));
  } else {
    row("statements per update: bot / floor", "n/a (pg_stat_statements is not loaded)");
  }
  row("Bot API calls per update, getUpdates aside: bot / floor",
      fmt::format("{:.2f} / {:.2f} (getUpdates: bot {:.2f}, floor 1.00)",
                  static_cast<double>(report.bot_calls) / handled,
                  static_cast<double>((*floor)->calls()) / handled,
                  static_cast<double>(report.get_updates_calls) / handled));
  row("bot RSS idle (private)", fmt::format("{} ({})", Mb(idle.rss_kb), Mb(idle.private_kb)),
      "< 10 MB");
  row("bot RSS after warm-up (private)",
      fmt::format("{} ({})", Mb(warm.rss_kb), Mb(warm.private_kb)));
  row(fmt::format("bot RSS after {} updates (private)", report.handled),
      fmt::format("{} ({})", Mb(after.rss_kb), Mb(after.private_kb)));
  row("bot RSS growth after warm-up", Mb(after.rss_kb - warm.rss_kb), "< +1 MB");
  row("bot connections at the end",
      fmt::format(
          "{} to PostgreSQL ({}), {} to the Bot API", connections,
          same_backend ? "the same backend since the warm-up" : "NOT the one of the warm-up",
          api_connections));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto settings = ParseArgs(argc, argv);
  if (!settings) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int status = Main(*settings);
  curl_global_cleanup();
  return status;
}
