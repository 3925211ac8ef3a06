// The school's summary of a large school end to end: 150 teachers with 20
// assessments each in one quarter (3,000 rows of 25 pupils), asked for by a
// head teacher's press, through the real bot, PostgreSQL, the real sheet
// service on its socket and the Bot API emulator, until the document is in
// the chat. The parts are timed apart, in this program, with the bot's own
// code: the store's reads, the request made and encoded, and the sheet
// service's answer (rendering and transfer). The resident memory of the bot
// and of the sheet service is sampled all along: at rest, and at its peak
// while the summaries are made.
//
// Prints rows of a Markdown table on standard output; progress goes to
// standard error.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "db/assessments.h"
#include "db/pool.h"
#include "emulator/bot_api.h"
#include "handlers/language.h"
#include "handlers/school_groups.h"
#include "handlers/summary_plan.h"
#include "handlers/vocabulary.h"
#include "http/client.h"
#include "sheet_client/client.h"
#include "sheet_client/codec.h"
#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace vocab = handlers::vocab;

// Only the server, the repetitions and the teachers can be set from the command line; the other
// sizes stay at their defaults. Teachers times assessments is also the group size that main()
// insists on.
struct Settings {
  std::string server;  // key=value connection string without dbname
  int teachers = 150;
  int assessments = 20;  // of each teacher, all in one quarter
  int pupils = 25;
  int repetitions = 10;
};

// Must stay clear of the ids that Seed() gives the teachers, which run upwards from 1000001. The
// chat, the bot's setting and the press all have to carry this same id.
constexpr std::int64_t kHeadTeacher = 9'000'000'001;
constexpr char kToken[] = "123456:BENCH-summary-token";
// Dropped and created again on every run, so it must not name a database anyone keeps. It is
// spliced into SQL unquoted and has to be a plain lower-case identifier.
constexpr char kDatabase[] = "markbot_summary_bench";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "summary_bench: %s\n", what.c_str());
  std::exit(1);
}

testsupport::ProcessOptions Env(std::vector<std::string> env) {
  testsupport::ProcessOptions options;
  options.env = std::move(env);
  return options;
}

void Say(const std::string& what) { std::fprintf(stderr, "summary_bench: %s\n", what.c_str()); }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Timing {
  std::vector<double> ms;
  // Sorts the samples in place, so their order of arrival is lost. With an even count it takes the
  // upper of the two middle values: of 10 samples, ms[5], the sixth smallest. No samples give 0.
  double Median() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// The resident set of a process, in KiB, as the kernel counts it now.
long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmRSS:   51200 kB": substr(6) drops the label, and stol skips the
    // blanks and stops before the unit, giving 51200.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  // Reached when the process is gone or its status has no such line; a 0 never raises a peak in
  // MemoryWatch.
  return 0;
}

// Samples two processes' resident sets every few milliseconds and keeps the peaks.
class MemoryWatch {
 public:
  // The thread starts in the constructor's body, when the pids, the flag and the peaks are all
  // initialised, so the sampler can't read a member too early.
  MemoryWatch(pid_t bot, pid_t sheet) : bot_(bot), sheet_(sheet) {
    thread_ = std::thread([this] {
      while (!stop_) {
        // The load and the store are separate steps, which is enough because the sampler is the
        // only writer. The atomics are there for the main thread, which reads the peaks while
        // sampling goes on.
        bot_peak_ = std::max(bot_peak_.load(), RssKiB(bot_));
        sheet_peak_ = std::max(sheet_peak_.load(), RssKiB(sheet_));
        // A peak that comes and goes between two samples is missed, so the figures are lower
        // bounds.
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  // The flag has to be set before the join, or the loop would never end; without the join,
  // destroying a running std::thread would terminate the program.
  ~MemoryWatch() {
    stop_ = true;
    thread_.join();
  }
  long bot_peak() const { return bot_peak_; }
  long sheet_peak() const { return sheet_peak_; }

 private:
  pid_t bot_, sheet_;
  std::atomic<bool> stop_{false};
  std::atomic<long> bot_peak_{0}, sheet_peak_{0};
  std::thread thread_;
};

// For statements whose rows don't matter: a failure ends the run, since every later figure would
// rest on incomplete data.
void MustQuery(db::Pool& pool, const std::string& sql) {
  auto done = pool.Query(sql, {});
  if (!done) Die(done.error().Logged());
}

// The school: every teacher named, each assessment of three criteria of 10,
// one pupil of each absent, the rest with points spread over every mark.
void Seed(db::Pool& pool, const Settings& s) {
  MustQuery(pool, fmt::format("INSERT INTO users (user_id, name) SELECT 1000000 + t, "
                              "'Teacher number ' || t FROM generate_series(1, {}) t",
                              s.teachers));
  MustQuery(pool, fmt::format("INSERT INTO users (user_id, name) VALUES ({}, 'Head teacher')",
                              kHeadTeacher));
  // Ids are computed so that they run without gaps: with 20 assessments each, assessment 3 of
  // teacher 2 gets (2 - 1) * 20 + 3 = 23. Its class is 5 + 3 % 7 = 8, so "8A", and grades span 5
  // to 11. In the format string {0} is the assessments and {1} the teachers.
  MustQuery(pool,
            fmt::format("INSERT INTO assessments (id, user_id, class_id, class_name, template_id, "
                        "template_name, header, criteria) SELECT (t - 1) * {0} + a, 1000000 + t, "
                        "a, (5 + a % 7) || 'A', a, 'Summative assessment ' || a, "
                        "ARRAY[(5 + a % 7)::text, '2', 'СОР ' || a], "
                        "'[\"Reading 10\",\"Writing 10\",\"Speaking 10\"]' "
                        "FROM generate_series(1, {1}) t, generate_series(1, {0}) a",
                        s.assessments, s.teachers));
  // Rows inserted with explicit ids don't advance the sequence, so it is moved to the highest id;
  // otherwise the next default id would collide with a seeded row.
  MustQuery(pool,
            "SELECT setval(pg_get_serial_sequence('assessments', 'id'), "
            "(SELECT max(id) FROM assessments))");
  // Positions run from 0 to pupils - 1, and the last one is the absent pupil, with NULL for
  // points. The remainders by 11 keep each mark within 0 to 10: pupil 2 of assessment 1 gets 9, 7
  // and 0.
  MustQuery(pool, fmt::format("INSERT INTO assessment_pupils (assessment_id, user_id, position, "
                              "name, points, absent) SELECT a.id, a.user_id, p, 'Pupil ' || p, "
                              "CASE WHEN p = {0} - 1 THEN NULL ELSE jsonb_build_array("
                              "(a.id * 7 + p) % 11, (a.id + p * 3) % 11, (p * 5 + a.id) % 11) END, "
                              "p = {0} - 1 FROM assessments a, generate_series(0, {0} - 1) p",
                              s.pupils));
  // Gives the planner statistics for the freshly loaded tables, so the timed reads don't depend on
  // when autovacuum gets to them.
  MustQuery(pool, "ANALYZE");
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The text after the option's name, or nothing when the argument is another option:
    // "--teachers=50" gives "50".
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (!arg.starts_with(name)) return std::nullopt;
      return arg.substr(name.size());
    };
    if (auto v = value("--server=")) s.server = *v;
    if (auto v = value("--repetitions=")) s.repetitions = std::stoi(*v);
    if (auto v = value("--teachers=")) s.teachers = std::stoi(*v);
  }
  if (s.server.empty()) Die("--server=<key=value connection without dbname> is needed");

  // Connects to the postgres database because PostgreSQL can't drop or create a database from a
  // session inside it.
  auto admin = db::Pool::Create(s.server + " dbname=postgres");
  if (!admin) Die(admin.error().Logged());
  MustQuery(**admin, std::string("DROP DATABASE IF EXISTS ") + kDatabase);
  MustQuery(**admin, std::string("CREATE DATABASE ") + kDatabase);
  const std::string url = s.server + " dbname=" + kDatabase;
  // The bot binary applies its own schema and exits; Seed() needs the tables, so this has to
  // finish first.
  auto schema = testsupport::ChildProcess::Start(testsupport::BuildPath("bot"), {"--apply-schema"},
                                                 Env({"DATABASE_URL=" + url}));
  if (!schema || schema->Wait(60s) != 0) Die("the schema was not applied");
  auto pool = db::Pool::Create(url);
  if (!pool) Die(pool.error().Logged());
  Say(fmt::format("seeding {} teachers x {} assessments x {} pupils", s.teachers, s.assessments,
                  s.pupils));
  Seed(**pool, s);

  std::string dir = testsupport::MakeTempDir("markbot-summary-bench");
  std::string socket = dir + "/sheet.sock";
  // The bot and this program's own HTTP client both reach the service through this one socket.
  auto sheet = testsupport::ChildProcess::Start(
      testsupport::BuildPath("sheet-service"), {},
      Env({"SHEET_SERVICE_LISTEN=unix:" + socket, "SHEET_SERVICE_DIR=" + dir + "/files"}));
  if (!sheet || !sheet->WaitForOutput("listening on", 30s)) Die("the sheet service did not start");
  auto api = emulator::BotApiEmulator::Start({.token = kToken});
  if (!api) Die(api.error().text);
  emulator::User head;
  head.id = kHeadTeacher;
  head.first_name = "Head";
  (*api)->AddChat(head);
  auto bot = testsupport::ChildProcess::Start(
      testsupport::BuildPath("bot"), {},
      Env({"DATABASE_URL=" + url, std::string("TELEGRAM_BOT_API=") + kToken,
           "TELEGRAM_API_URL=" + (*api)->base_url(), "SHEET_SERVICE_URL=unix:" + socket,
           "BOT_HEAD_TEACHERS=" + std::to_string(kHeadTeacher)}));
  if (!bot || !bot->WaitForOutput("BOT has started...", 30s)) Die("the bot did not start");
  // Lets start-up work settle before the figures at rest are taken; both are read before any
  // summary is asked for.
  std::this_thread::sleep_for(500ms);
  const long bot_rest = RssKiB(bot->pid()), sheet_rest = RssKiB(sheet->pid());

  // The group every assessment is in: this school year's second quarter.
  auto seen = db::GetSchoolHeaders(**pool);
  if (!seen || seen->empty()) Die("no group");
  auto group = handlers::GroupOf((*seen)[0].Date, (*seen)[0].Header);
  vocab::SummaryRef summary{handlers::GroupKey(group), std::nullopt};

  // The parts, with the bot's own code.
  Timing reading, request, service;
  auto http = http::Client::Create({}, socket);
  if (!http) Die(http.error().text);
  std::size_t body_bytes = 0, workbook_bytes = 0;
  for (int r = 0; r < s.repetitions; ++r) {
    auto began = Clock::now();
    auto all = db::GetSchoolAssessments(**pool, summary.Year());
    if (!all) Die(all.error().Logged());
    auto chosen = handlers::InSummary(*all, summary);
    // Holds pointers rather than copies, so the assessments read above must stay alive until the
    // request is encoded.
    std::vector<std::int64_t> ids;
    for (const auto* one : chosen) ids.push_back(one->Kept.ID);
    auto points = db::GetAssessedPoints(**pool, ids);
    if (!points) Die(points.error().Logged());
    auto read = Clock::now();
    std::string body = sheet_client::EncodeSummaryRequest(
        handlers::SummaryRequest(chosen, *points, summary, handlers::Language::kRussian));
    // The three parts share their boundaries: reading covers both queries and the choice between
    // them, request covers building and encoding, and service covers the whole POST.
    auto made = Clock::now();
    auto answer = (*http)->Post(
        "http://localhost/v1/summary", "application/json", body, (*http)->Deadline(),
        {.accept = sheet_client::kXlsxContentType, .max_body = sheet_client::kMaxWorkbookBytes});
    auto answered = Clock::now();
    if (!answer || answer->status != 200) {
      Die("the sheet service did not make the summary: " +
          (answer ? answer->body : answer.error().text));
    }
    reading.ms.push_back(Ms(read - began));
    request.ms.push_back(Ms(made - read));
    service.ms.push_back(Ms(answered - made));
    body_bytes = body.size();
    workbook_bytes = answer->body.size();
    // A group of another size would mean timing a different summary from the one the table names;
    // with the defaults it must hold 150 * 20 = 3000.
    if (chosen.size() != static_cast<std::size_t>(s.teachers * s.assessments)) {
      Die(fmt::format("the group holds {} assessments", chosen.size()));
    }
  }

  // The whole of it: a press to the document in the chat.
  Timing whole;
  long bot_peak = 0, sheet_peak = 0;
  {
    // Sampling covers only the presses. The sheet service has already made the summaries of the
    // loop above, so memory it kept from them counts towards its peak.
    MemoryWatch watch(bot->pid(), sheet->pid());
    const std::string data = vocab::SchoolSummaryData(summary);
    for (int r = 0; r < s.repetitions; ++r) {
      // Taken before the press, so that the wait below accepts only a later call; otherwise the
      // document of the previous repetition would end it at once.
      std::uint64_t after = (*api)->LastSeq();
      auto began = Clock::now();
      (*api)->InjectUpdate(
          {{"callback_query",
            {{"id", "bench" + std::to_string(r)},
             {"from", {{"id", kHeadTeacher}, {"is_bot", false}, {"first_name", "Head"}}},
             {"data", data}}}});
      auto sent = (*api)->WaitForCall(
          [](const emulator::Call& call) { return call.method == "sendDocument"; }, after, 120s);
      if (!sent || !sent->ok()) Die("no summary reached the chat:\n" + bot->Output());
      whole.ms.push_back(Ms(Clock::now() - began));
    }
    // Read while the watch still exists; the closing brace then stops its thread before the
    // processes are told to end.
    bot_peak = watch.bot_peak();
    sheet_peak = watch.sheet_peak();
  }
  // The bot goes first, as it is the client of the sheet service.
  bot->Signal(SIGTERM);
  bot->Wait(30s);
  sheet->Signal(SIGTERM);
  sheet->Wait(30s);
  auto dropped = (*admin)->Query(std::string("DROP DATABASE IF EXISTS ") + kDatabase, {});
  (void)dropped;

  const int rows = s.teachers * s.assessments;
  // The arguments may be evaluated in any order: Median() reorders the samples, but Max() scans
  // them all and gives the same result either way.
  std::printf(
      "| summary of %d assessments (%d pupils each), press to document | %.0f ms median, "
      "%.0f ms max of %d | a few seconds |\n",
      rows, s.pupils, whole.Median(), whole.Max(), s.repetitions);
  std::printf("| summary: the store's reads | %.0f ms median | |\n", reading.Median());
  // The size is that of the last repetition, rounded down to whole KiB.
  std::printf("| summary: the request made and encoded (%zu KiB) | %.0f ms median | |\n",
              body_bytes / 1024, request.Median());
  std::printf(
      "| summary: the sheet service's answer, rendering included (%zu KiB) | %.0f ms "
      "median | |\n",
      workbook_bytes / 1024, service.Median());
  // The samples are in KiB, so dividing by 1024.0 gives MiB with a fraction: 51300 KiB prints as
  // 50.1.
  std::printf(
      "| summary: resident memory of the bot, at rest / at its peak | %.1f / %.1f MiB | |\n",
      bot_rest / 1024.0, bot_peak / 1024.0);
  std::printf(
      "| summary: resident memory of the sheet service, at rest / at its peak | %.1f / "
      "%.1f MiB | |\n",
      sheet_rest / 1024.0, sheet_peak / 1024.0);
  return 0;
}
