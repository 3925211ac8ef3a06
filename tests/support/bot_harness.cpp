#include "support/bot_harness.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <thread>

#include "db/schema.h"
#include "support/database_required.h"
#include "support/sheet_service.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

struct ConnDeleter {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnDeleter>;
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

common::Error DatabaseError(const std::string& what, PGconn* conn) {
  return common::Error(common::ErrorKind::kDatabase, what + ": " + PQerrorMessage(conn));
}

bool IsBarrier(const emulator::Call& call, const std::string& query_id) {
  return call.method == "answerCallbackQuery" && call.param("callback_query_id") == query_id;
}

}  // namespace

struct TestDatabase::Connection {
  ConnPtr conn;

  common::Result<ResultPtr> Exec(const std::string& sql, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params) values.push_back(param.c_str());
    ResultPtr result(PQexecParams(conn.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0));
    auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      return common::Fail(DatabaseError(sql, conn.get()));
    }
    return result;
  }
};

TestDatabase::TestDatabase(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

TestDatabase::~TestDatabase() = default;

common::Result<std::unique_ptr<TestDatabase>> TestDatabase::Connect(const std::string& url) {
  auto connection = std::make_unique<Connection>();
  connection->conn.reset(PQconnectdb(url.c_str()));
  if (PQstatus(connection->conn.get()) != CONNECTION_OK) {
    return common::Fail(DatabaseError("connecting to the test database", connection->conn.get()));
  }
  auto db = std::make_unique<TestDatabase>(std::move(connection));
  db->url_ = url;
  return db;
}

common::Status TestDatabase::Execute(const std::string& script) {
  // Several statements in one text: only the simple query protocol takes them.
  ResultPtr applied(
      PQexec(connection_->conn.get(), ("SET client_min_messages = warning;\n" + script).c_str()));
  auto status = PQresultStatus(applied.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return common::Fail(DatabaseError("running a script", connection_->conn.get()));
  }
  return {};
}

common::Status TestDatabase::Reset() {
  // The schema the bot itself applies, by the same road.
  if (auto applied = db::ApplySchema(url_); !applied) return applied;
  auto tables = connection_->Exec(
      "SELECT string_agg(quote_ident(tablename), ', ') FROM pg_tables "
      "WHERE schemaname = current_schema() AND tablename <> 'schema_version'",
      {});
  if (!tables) return common::Fail(tables.error());
  if (PQgetisnull(tables->get(), 0, 0)) return {};
  std::string list = PQgetvalue(tables->get(), 0, 0);
  auto truncated = connection_->Exec("TRUNCATE " + list + " RESTART IDENTITY CASCADE", {});
  if (!truncated) return common::Fail(truncated.error());
  return {};
}

common::Result<std::vector<TestDatabase::Row>> TestDatabase::Query(
    const std::string& sql, const std::vector<std::string>& params) {
  auto result = connection_->Exec(sql, params);
  if (!result) return common::Fail(result.error());
  std::vector<Row> rows;
  int columns = PQnfields(result->get());
  for (int r = 0; r < PQntuples(result->get()); ++r) {
    Row row;
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(result->get(), r, c)) {
        row.emplace_back();
      } else {
        row.emplace_back(PQgetvalue(result->get(), r, c));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

BotHarness::BotHarness(Key) {}

common::Result<std::unique_ptr<BotHarness>> BotHarness::Start(const std::string& database_url,
                                                              const Options& options) {
  auto harness = std::make_unique<BotHarness>(Key());
  auto db = TestDatabase::Connect(database_url);
  if (!db) return common::Fail(db.error());
  harness->db_ = std::move(*db);
  if (auto reset = harness->db_->Reset(); !reset) return common::Fail(reset.error());

  emulator::Options api_options;
  api_options.token = kToken;
  auto api = emulator::BotApiEmulator::Start(api_options);
  if (!api) return common::Fail(api.error());
  harness->api_ = std::move(*api);

  harness->sheet_service_url_ = options.sheet_service_url;
  if (options.start_sheet_service) {
    ASSIGN_OR_RETURN(auto service, StartSheetService({}));
    harness->sheet_service_ = std::move(service.process);
    harness->sheet_service_url_ = "http://127.0.0.1:" + std::to_string(service.port) + "/v1/xlsx";
  }
  if (harness->sheet_service_url_.empty()) {
    // Nothing listens on the discard port of loopback.
    harness->sheet_service_url_ = "http://127.0.0.1:9/v1/xlsx";
  }

  ProcessOptions& bot_options = harness->bot_options_;
  std::string bot_database_url =
      options.bot_database_url.empty() ? database_url : options.bot_database_url;
  bot_options.env = {"DATABASE_URL=" + bot_database_url, std::string("TELEGRAM_BOT_API=") + kToken,
                     "TELEGRAM_API_URL=" + harness->api_->base_url(),
                     "SHEET_SERVICE_URL=" + harness->sheet_service_url_};
  bot_options.env.insert(bot_options.env.end(), options.env.begin(), options.env.end());
  if (auto started = harness->RestartBot(options.start_timeout); !started) {
    return common::Fail(started.error());
  }
  // Start-up calls (getMe) are not part of any conversation.
  harness->synced_seq_ = harness->api_->LastSeq();
  return harness;
}

common::Status BotHarness::RestartBot(std::chrono::milliseconds timeout) {
  if (bot_ && bot_->Running()) {
    return common::Fail(common::ErrorKind::kInvalid, "the bot is still running");
  }
  bot_.reset();
  auto bot = ChildProcess::Start(BuildPath("bot"), {}, bot_options_);
  if (!bot) return common::Fail(bot.error());
  bot_ = std::move(*bot);
  if (!bot_->WaitForOutput("BOT has started...", timeout)) {
    return common::Fail(common::ErrorKind::kInvalid, "the bot did not start:\n" + bot_->Output());
  }
  return {};
}

BotHarness::~BotHarness() {
  if (bot_ && bot_->Running()) {
    bot_->Signal(SIGTERM);
    if (!bot_->Wait(10s)) bot_->Kill();
  }
  bot_.reset();
  // A clean stop lets the service remove its folder of workbooks.
  if (sheet_service_ && sheet_service_->Running()) {
    sheet_service_->Signal(SIGTERM);
    if (!sheet_service_->Wait(10s)) sheet_service_->Kill();
  }
  sheet_service_.reset();
  api_.reset();
}

emulator::User BotHarness::MakeUser(std::int64_t id, const std::string& first_name) {
  emulator::User user;
  user.id = id;
  user.first_name = first_name;
  return user;
}

common::Status BotHarness::Register(const emulator::User& user) {
  SendText(user, "/start");
  Sync();
  auto keyboard = api_->CurrentReplyKeyboard(user.id);
  bool asks_contact = keyboard && !keyboard->empty() && !(*keyboard)[0].empty() &&
                      (*keyboard)[0][0].request_contact;
  if (!asks_contact) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "\"/start\" from a new user brought no contact request");
  }
  ShareOwnContact(user);
  Sync();
  auto menu = LastBotMessage(user);
  if (!menu || menu->text.rfind("*Main Menu", 0) != 0) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "sharing the own contact brought no main menu, but: " +
                            (menu ? menu->text : std::string("nothing")));
  }
  return {};
}

emulator::Message BotHarness::SendText(const emulator::User& user, const std::string& text) {
  last_user_ = user;
  return api_->SendText(user, text);
}

emulator::Message BotHarness::ShareOwnContact(const emulator::User& user) {
  last_user_ = user;
  return api_->SendOwnContact(user);
}

common::Result<std::string> BotHarness::Press(const emulator::User& user,
                                              const std::string& label) {
  last_user_ = user;
  auto messages = api_->Messages(user.id);
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (!it->from_bot || it->deleted) continue;
    if (const auto* button = it->FindButton(label)) {
      return api_->Press(user, it->message_id, button->callback_data);
    }
  }
  return common::Fail(common::ErrorKind::kInvalid,
                      "no shown bot message has a button \"" + label + "\"");
}

common::Result<std::string> BotHarness::PressData(const emulator::User& user,
                                                  const std::string& data) {
  last_user_ = user;
  auto message = api_->LastBotMessage(user.id);
  if (!message) {
    return common::Fail(common::ErrorKind::kInvalid, "the bot has sent this user nothing");
  }
  return api_->Press(user, message->message_id, data);
}

std::vector<emulator::Call> BotHarness::Sync(std::chrono::milliseconds timeout) {
  auto since = synced_seq_;
  // Polls, and the bot's profile (its command menu and descriptions, which it
  // registers beside its first polls), answer no teacher.
  auto keep = [](const std::vector<emulator::Call>& calls, std::uint64_t before) {
    std::vector<emulator::Call> out;
    for (const auto& call : calls) {
      bool profile = call.method.starts_with("getMy") || call.method.starts_with("setMy");
      if (call.seq < before && call.method != "getUpdates" && !profile) out.push_back(call);
    }
    return out;
  };

  std::optional<std::int64_t> message_id;
  if (last_user_) {
    auto messages = api_->Messages(last_user_->id);
    if (!messages.empty()) message_id = messages.back().message_id;
  }
  if (!message_id) {
    synced_seq_ = api_->LastSeq();
    return keep(api_->CallsSince(since), synced_seq_ + 1);
  }

  auto data = "sync-" + std::to_string(++barrier_count_);
  auto query_id = api_->Press(*last_user_, *message_id, data);
  if (!query_id) {
    ADD_FAILURE() << "cannot press the barrier button: " << query_id.error().text;
    return {};
  }
  auto barrier = api_->WaitForCall(
      [&](const emulator::Call& call) { return IsBarrier(call, *query_id); }, since, timeout);
  if (!barrier) {
    ADD_FAILURE() << "the bot did not answer the barrier press \"" << data << "\" in time; log:\n"
                  << BotLog();
    synced_seq_ = api_->LastSeq();
    return keep(api_->CallsSince(since), synced_seq_ + 1);
  }
  synced_seq_ = barrier->seq;
  return keep(api_->CallsSince(since), barrier->seq);
}

std::optional<emulator::Message> BotHarness::LastBotMessage(const emulator::User& user) const {
  return api_->LastBotMessage(user.id, /*skip_deleted=*/true);
}

std::vector<std::string> BotHarness::SentTexts(const std::vector<emulator::Call>& calls) {
  std::vector<std::string> texts;
  for (const auto& call : calls) {
    if (call.method == "sendMessage") texts.push_back(call.param("text"));
  }
  return texts;
}

common::Result<std::string> BotHarness::Stage(std::int64_t user_id) {
  auto rows = Query("SELECT stage FROM users WHERE user_id = $1", {std::to_string(user_id)});
  if (!rows) return common::Fail(rows.error());
  if (rows->empty()) {
    return common::Fail(common::ErrorKind::kNoRow, "no user " + std::to_string(user_id));
  }
  return rows->front().front().value_or("");
}

std::int64_t BotHarness::Insert(const std::string& sql, const std::vector<std::string>& params) {
  auto rows = Query(sql + " RETURNING id", params);
  EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().text);
  return rows && !rows->empty() && rows->front().front() ? std::stoll(*rows->front().front()) : 0;
}

std::int64_t BotHarness::InsertClass(std::int64_t owner, const std::string& name, int grade,
                                     const std::vector<std::string>& students) {
  auto id = Insert("INSERT INTO classes (name, grade, user_id) VALUES ($1, $2, $3)",
                   {name, std::to_string(grade), std::to_string(owner)});
  InsertStudents(owner, id, students);
  return id;
}

void BotHarness::InsertStudents(std::int64_t owner, std::int64_t class_id,
                                const std::vector<std::string>& students) {
  for (const auto& student : students) {
    Insert("INSERT INTO students (name, class_id, user_id) VALUES ($1, $2, $3)",
           {student, std::to_string(class_id), std::to_string(owner)});
  }
}

std::int64_t BotHarness::InsertTemplate(std::int64_t owner, const std::string& name,
                                        const std::string& header,
                                        const std::optional<std::string>& criteria) {
  if (!criteria) {
    return Insert("INSERT INTO templates (name, user_id, header) VALUES ($1, $2, $3)",
                  {name, std::to_string(owner), header});
  }
  return Insert("INSERT INTO templates (name, user_id, header, criteria) VALUES ($1, $2, $3, $4)",
                {name, std::to_string(owner), header, *criteria});
}

std::vector<std::string> AssessmentPoints(TestDatabase& db, std::int64_t class_id) {
  std::vector<std::string> points;
  auto rows = db.Query(
      "SELECT CASE WHEN absent THEN 'absent' ELSE coalesce(points::text, '') END "
      "FROM assessment_pupils WHERE assessment_id = "
      "(SELECT max(id) FROM assessments WHERE class_id = $1) ORDER BY position",
      {std::to_string(class_id)});
  EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().text);
  if (!rows) return points;
  for (const auto& row : *rows) points.push_back(row[0].value_or(""));
  return points;
}

std::optional<int> BotHarness::StopBot(int sig, std::chrono::milliseconds timeout) {
  bot_->Signal(sig);
  return bot_->Wait(timeout);
}

common::Result<ChildProcess> BotHarness::StartAnotherBot() const {
  return ChildProcess::Start(BuildPath("bot"), {}, bot_options_);
}

std::vector<std::string> BotHarness::LinesWithToken() const {
  // The secret half of the token, which every raw or encoded form contains.
  static constexpr char kSecret[] = "TEST-SENTINEL-token";
  std::vector<std::string> lines;
  auto log = BotLog();
  std::size_t start = 0;
  while (start < log.size()) {
    auto end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    auto line = log.substr(start, end - start);
    if (line.find(kSecret) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> TableRows(TestDatabase& db, std::optional<std::int64_t> user_id) {
  std::vector<std::string> rows;
  for (const char* table : {"users", "classes", "students", "templates"}) {
    std::string sql = std::string("SELECT t::text FROM ") + table + " t";
    std::vector<std::string> params;
    if (user_id) {
      sql += " WHERE user_id = $1";
      params.push_back(std::to_string(*user_id));
    }
    auto read = db.Query(sql + " ORDER BY id", params);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().text);
    if (!read) continue;
    for (const auto& row : *read) rows.push_back(table + (" " + row[0].value_or("NULL")));
  }
  return rows;
}

void DatabaseTest::SetUp() {
  const char* url = std::getenv("TEST_DATABASE_URL");
  if (!url || !*url) MARKBOT_SKIP_OR_FAIL_WITHOUT_DATABASE("TEST_DATABASE_URL is not set");
  database_url_ = url;
}

void BotTest::SetUp() {
  DatabaseTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  auto started = BotHarness::Start(database_url(), HarnessOptions());
  ASSERT_TRUE(started.has_value()) << started.error().text;
  harness_ = std::move(*started);
}

void BotTest::TearDown() {
  if (harness_) {
    if (!bot_ends_) {
      EXPECT_TRUE(harness_->bot().Running()) << "the bot ended";
    }
    EXPECT_TRUE(harness_->LinesWithToken().empty());
  }
  if (harness_ && HasFailure()) {
    auto log = harness_->BotLog();
    constexpr std::size_t kTail = 16000;
    if (log.size() > kTail) log = "...\n" + log.substr(log.size() - kTail);
    std::printf("--- bot log ---\n%s--- end of bot log ---\n", log.c_str());
  }
  harness_.reset();
}

void TeacherTest::SetUp() {
  BotTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  for (const auto& user : Registered()) {
    auto registered = harness().Register(user);
    ASSERT_TRUE(registered) << registered.error().text;
  }
  harness().Sync();
}

}  // namespace testsupport
