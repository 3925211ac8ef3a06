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
//
// The parts, a file each in loop/: the script and its users (script.h), the
// bot's side (bot_side.h), the floor (floor.h), what is read of the processes
// (measures.h) and the report (report.h).
#include <curl/curl.h>
#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/error.h"
#include "emulator/bot_api.h"
#include "loop/bot_side.h"
#include "loop/floor.h"
#include "loop/measures.h"
#include "loop/postgres.h"
#include "loop/report.h"
#include "loop/script.h"
#include "support/process.h"

namespace {

using namespace loopbench;
using namespace std::chrono_literals;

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

// ---------------------------------------------------------------- the passes

// What both passes work on.
struct Run {
  const Settings& settings;
  PGconn* admin;
  emulator::BotApiEmulator& api;
  emulator::BotApiEmulator& twin;
  Floor& floor;
  pid_t bot;
  std::vector<UserState>& users;
};

// The pipelined pass: a warm-up round of the cycle for every user, then
// chunks until the updates asked for are handled or the time is up; every
// chunk is then replayed by the floor.
common::Status Pipelined(const Run& run, BotDriver& driver, Clock::time_point deadline,
                         std::size_t& turn, Report& report, Backends& backends) {
  auto window = run.users.size();
  // Warm-up: one round of the cycle for every user, so that every statement
  // is prepared and every buffer has grown to its working size.
  std::size_t warmup = Cycle().size() * run.users.size();
  std::size_t total = std::max<std::size_t>(warmup, static_cast<std::size_t>(run.settings.updates));
  std::size_t planned = 0;
  while (planned < total) {
    if (planned > 0 && Clock::now() > deadline) {
      report.stopped_early = true;
      break;
    }
    std::size_t count =
        planned == 0 ? warmup : std::min<std::size_t>(run.settings.chunk, total - planned);
    auto updates = Plan(run.users, count, false, turn);
    auto chunk_start = Clock::now();
    auto bot_cpu = Cpu(run.bot, backends);
    if (auto ran = driver.Run(updates, run.users, window); !ran) return ran;
    auto bot_pass = Cpu(run.bot, backends) - bot_cpu;
    auto chunk_seconds = std::chrono::duration<double>(updates.back().done - chunk_start).count();
    auto floor_cpu = Cpu(run.bot, backends);
    if (auto replayed = Replay(run.floor, run.twin, updates, run.users); !replayed) {
      return replayed;
    }
    auto floor_pass = Cpu(run.bot, backends) - floor_cpu;
    for (const auto& update : updates) {
      report.bot_calls += update.calls.size();
      report.get_updates_calls += update.polls;
    }
    report.handled += count;
    if (planned == 0) {
      report.warm = ReadMemory(run.bot);
      // Both have their connection now.
      backends.bot = BackendPid(run.admin, kBotDatabase);
      backends.floor = BackendPid(run.admin, kFloorDatabase);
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
  return {};
}

// One at a time: each update waits for the previous one to finish.
common::Status OneAtATime(const Run& run, BotDriver& driver, std::size_t& turn, Report& report) {
  auto updates =
      Plan(run.users, static_cast<std::size_t>(run.settings.latency_updates), true, turn);
  // A user whose turn comes while its score entry is half-way simply goes on with it.
  if (auto ran = driver.Run(updates, run.users, 1); !ran) return ran;
  if (auto replayed = Replay(run.floor, run.twin, updates, run.users); !replayed) return replayed;
  for (const auto& update : updates) {
    report.bot_calls += update.calls.size();
    report.get_updates_calls += update.polls;
    report.latency_us.push_back(
        std::chrono::duration<double, std::micro>(update.done - update.injected).count());
    report.floor_fetched_us.push_back(update.floor_fetch_us + update.floor_us);
  }
  report.handled += updates.size();
  return {};
}

int Main(const Settings& settings) {
  auto started = Clock::now();
  auto deadline = started + std::chrono::seconds(settings.max_seconds);
  auto admin = Connect(settings.server + " dbname=postgres");
  if (!admin) return std::fprintf(stderr, "%s\n", admin.error().text.c_str()), 1;
  bool have_statistics =
      Exec(admin->get(), "CREATE EXTENSION IF NOT EXISTS pg_stat_statements").has_value();

  std::vector<UserState> users = MakeUsers(settings.users);
  for (const char* name : {kBotDatabase, kFloorDatabase}) {
    if (auto seeded = Seed(admin->get(), settings.server, name, users); !seeded) {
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
  Report report;
  report.users = users.size();
  report.idle = ReadMemory(bot->pid());

  auto floor = Floor::Create(settings.server + " dbname=" + kFloorDatabase, **twin);
  if (!floor) return fail(floor.error().text);

  Backends backends;
  {
    Run run{settings, admin->get(), **api, **twin, **floor, bot->pid(), users};
    BotDriver driver(**api);
    std::size_t turn = 0;
    if (auto ran = Pipelined(run, driver, deadline, turn, report, backends); !ran) {
      return fail(ran.error().text);
    }
    if (settings.latency_updates > 0 && !report.stopped_early) {
      if (auto ran = OneAtATime(run, driver, turn, report); !ran) return fail(ran.error().text);
    }
  }
  report.after = ReadMemory(bot->pid());
  report.api_connections = TcpConnections(bot->pid());
  report.connections = Connections(admin->get(), kBotDatabase);
  report.same_backend = backends.bot != 0 && BackendPid(admin->get(), kBotDatabase) == backends.bot;
  report.floor_calls = (*floor)->calls();
  if (have_statistics) report.statements = StatementCounts(admin->get());

  bot->Signal(SIGTERM);
  if (!bot->Wait(20s)) bot->Kill();
  std::filesystem::remove_all(dir);
  Print(report);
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
