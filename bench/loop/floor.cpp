// Where the floor's SQL comes from. The writes are the db::Statement values
// the project's own statement builders make (db::SetStageByUserID,
// db::RecordTakenUpdate, db::AddStudentToUser, ...), the very values the
// bot's executor runs, so their texts cannot drift from the bot's; so are the
// reads the store gives out as db::Query values (the user's row, the
// classes, a class's students, the templates, an assessment and its pupils,
// the last update taken, the next assessment's ID), run with the parameters
// they hold. The bot's lock is the store's lock itself (db::BotLock), taken
// before the first update as the bot takes it, and its fence begins every
// transaction as it does the executor's.
#include "loop/floor.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "common/text.h"
#include "db/assessments.h"
#include "db/classes.h"
#include "db/templates.h"
#include "db/updates.h"
#include "db/users.h"
#include "handlers/vocabulary.h"
#include "loop/measures.h"

namespace loopbench {
namespace {

using common::ErrorKind;
using common::Fail;
namespace vocab = handlers::vocab;

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

}  // namespace

common::Result<std::unique_ptr<Floor>> Floor::Create(const std::string& conninfo,
                                                     emulator::BotApiEmulator& api) {
  auto conn = Connect(conninfo);
  if (!conn) return Fail(conn.error());
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Fail(ErrorKind::kHttp, "cannot create a curl handle");
  auto floor = std::unique_ptr<Floor>(new Floor(std::move(*conn), std::move(curl)));
  // The bot takes its lock, and raises its generation, once at start-up.
  floor->lock_ = std::make_unique<db::BotLock>(conninfo, db::Limits{}, emulator::Options{}.bot_id);
  auto held = floor->lock_->Hold();
  if (!held) return Fail(held.error());
  if (!*held)
    return Fail(ErrorKind::kInvalid, "the floor's database has a holder of the bot's lock");
  floor->base_ = api.base_url() + "/bot" + api.options().token + "/";
  CURL* handle = floor->curl_.get();
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &floor->body_);
  return floor;
}

common::Status Floor::Fetch() {
  std::map<std::string, std::string> params{{"timeout", "0"}};
  if (offset_ != 0) params.emplace("offset", std::to_string(offset_));
  if (auto fetched = Post("getUpdates", params); !fetched) return fetched;
  auto reply = nlohmann::json::parse(body_, nullptr, /*allow_exceptions=*/false);
  const auto* result = reply.is_object() && reply.contains("result") ? &reply["result"] : nullptr;
  if (!result || !result->is_array() || result->empty() || !result->back().contains("update_id")) {
    return Fail(ErrorKind::kJson, "getUpdates brought no update: " + body_.substr(0, 200));
  }
  offset_ = result->back()["update_id"].get<std::int64_t>() + 1;
  return {};
}

common::Status Floor::Run(const Update& update, const UserState& state) {
  const std::string user = std::to_string(state.user.id);
  const std::string class_id = std::to_string(state.class_id);
  const std::string template_id = std::to_string(state.template_id);
  std::size_t call = 0;
  std::optional<common::Error> error;
  auto sql = [&](std::string_view text, const std::vector<db::Param>& params) -> PGresult* {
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
    // The bot keeps a teacher's name as their profile has it, so the first
    // update of each seeded teacher also writes it.
    if (named_.insert(me).second) writes.push_back(db::SetNameByUserID(me, state.user.first_name));
    bool quick = writes.empty() && !stage;
    writes.insert(writes.begin(), lock_->Fence());
    if (stage) writes.push_back(db::SetStageByUserID(me, *stage));
    writes.push_back(db::RecordTakenUpdate(bot, ++taken_));
    if (auto done = Transaction(writes, quick); !done) error = done.error();
  };
  // A read the store gives out as a value runs as the bot runs it: its
  // statement with its own parameters.
  auto read = [&](const auto& query) { return sql(query.sql(), query.params()); };
  auto user_row = [&] { read(db::QueryUser(me)); };
  auto show_class = [&] {
    read(db::QueryClass(me, state.class_id));
    return read(db::QueryStudents(state.class_id, me));
  };
  std::int64_t& assessment = assessment_of_[me];
  auto score = [&](std::int64_t position, const std::vector<std::int64_t>& points) {
    user_row();
    read(db::QueryAssessment(me, assessment));
    read(db::QueryPupils(me, assessment));
    commit({db::SetPupilPoints(me, assessment, position, points)},
           vocab::AssessmentStage(vocab::kStageAssessmentScores, {assessment, position + 1}));
    post();
  };
  const std::string main_stage(vocab::kStageMain);

  // The loop reads the last update a previous run took when the first
  // update arrives, under the bot's own id.
  if (taken_ == 0) read(db::QueryLastTakenUpdate(bot));
  switch (update.info->step) {
    case Step::kMainMenu:
      user_row();
      commit({}, main_stage);
      post();
      break;
    case Step::kClasses:
      user_row();
      commit({}, main_stage);
      read(db::QueryClasses(me));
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
      read(db::QueryStudents(state.class_id, me));  // how many the class holds already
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
      PGresult* students = read(db::QueryStudents(state.class_id, me));
      std::int64_t last = students && PQntuples(students) > kStudentsPerClass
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
      read(db::QueryTemplates(me));
      post();
      break;
    case Step::kManageTemplate:
      user_row();  // a press: the stage and the language of its notice
      post();
      commit({}, main_stage);
      post();
      read(db::QueryTemplate(me, state.template_id));
      post();
      break;
    case Step::kUseTemplate:
      user_row();  // a press: the stage and the language of its notice
      post();
      read(db::QueryClasses(me));
      commit({}, vocab::ChooseClassStage(template_id));
      post();
      post();
      break;
    case Step::kChooseClass:
      user_row();
      show_class();
      read(db::QueryTemplate(me, state.template_id));
      if (PGresult* next = read(db::QueryNextAssessmentID())) {
        assessment = common::ParseInt64OrZero(PQgetvalue(next, 0, 0));
      }
      commit({db::CreateAssessment(me, assessment, state.class_id, state.template_id),
              db::AddPupils(me, assessment, state.class_id)},
             vocab::AssessmentStage(vocab::kStageAssessmentScores, {assessment, 0}));
      post();
      break;
    case Step::kFirstScores:
      score(0, {8, 9});
      break;
    case Step::kSecondScores:
      score(1, {7, 10});
      break;
  }
  results_.clear();
  if (error) return Fail(*error);
  if (call != update.calls.size()) {
    return Fail(ErrorKind::kInvalid, "the floor made fewer calls than the bot");
  }
  return {};
}

Floor::Floor(ConnPtr conn, std::unique_ptr<CURL, CurlDeleter> curl)
    : conn_(std::move(conn)), curl_(std::move(curl)) {}

common::Result<PGresult*> Floor::Statement(std::string_view text,
                                           const std::vector<db::Param>& params) {
  auto [it, fresh] = prepared_.try_emplace(text, fmt::format("f{}", prepared_.size()));
  if (fresh) {
    ResultPtr prepared(PQprepare(conn_.get(), it->second.c_str(), std::string(text).c_str(),
                                 static_cast<int>(params.size()), nullptr));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
      return Fail(ErrorKind::kDatabase, PQerrorMessage(conn_.get()));
    }
  }
  const char* values[8];
  for (std::size_t i = 0; i < params.size() && i < 8; ++i)
    values[i] = params[i] ? params[i]->c_str() : nullptr;
  ResultPtr result(PQexecPrepared(conn_.get(), it->second.c_str(), static_cast<int>(params.size()),
                                  values, nullptr, nullptr, 0));
  auto status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return Fail(ErrorKind::kDatabase, PQerrorMessage(conn_.get()));
  }
  results_.push_back(std::move(result));
  return results_.back().get();
}

common::Status Floor::Transaction(const std::vector<db::Statement>& statements, bool quick) {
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
    sent = sent &&
           PQsendQueryPrepared(conn, prepared_[statement.sql].c_str(),
                               static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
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

common::Status Floor::Post(const std::string& method,
                           const std::map<std::string, std::string>& params) {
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

void Floor::Escape(const std::string& text) {
  char* escaped = curl_easy_escape(curl_.get(), text.data(), static_cast<int>(text.size()));
  if (escaped) form_ += escaped;
  curl_free(escaped);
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

}  // namespace loopbench
