// Teachers' reply times while other teachers' sheets are being made: the real
// bot against the Bot API emulator, PostgreSQL and a stand-in sheet service
// that takes its time over every workbook (10 s by default). Some teachers
// ask for their class list again and again, one request after the other's
// reply, and each reply is timed from the message to the bot's answer, while
// as many other teachers open their class list and press a button under it:
// in the first pass the press asks for nothing, in the second for their mark
// sheet.
// The workers make the sheets beside the update loop, so the figures of both
// passes should stay close.
//
// Prints rows of a Markdown table on standard output; progress goes to
// standard error.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/pool.h"
#include "emulator/bot_api.h"
#include "handlers/vocabulary.h"
#include "loop/measures.h"
#include "support/bot_harness.h"
#include "support/fake_sheet_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using loopbench::SpreadOf;
using testsupport::BotHarness;

struct Settings {
  std::string server;  // key=value connection string without dbname
  int teachers = 8;    // who ask for their class list; as many ask for sheets
  int seconds = 20;    // each pass
  int sheet_seconds = 10;
};

constexpr char kDatabase[] = "markbot_wait_bench";
constexpr std::string_view kClasses = "📚 Classes";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "sheet_wait_bench: %s\n", what.c_str());
  std::exit(1);
}

void Say(const std::string& what) { std::fprintf(stderr, "sheet_wait_bench: %s\n", what.c_str()); }

// Sends the text and waits for the bot's first message to the teacher after
// it; the milliseconds it took.
double Reply(BotHarness& h, const emulator::User& teacher, std::string_view text) {
  auto before = h.api().LastSeq();
  auto sent_at = Clock::now();
  h.api().SendText(teacher, std::string(text));
  std::string chat = std::to_string(teacher.id);
  auto reply = h.api().WaitForCall(
      [&](const emulator::Call& call) {
        return call.method == "sendMessage" && call.param("chat_id") == chat;
      },
      before, 30s);
  if (!reply) Die("the bot did not answer a teacher within 30 s");
  return std::chrono::duration<double, std::milli>(Clock::now() - sent_at).count();
}

// Every asking teacher asks for their class list until the time is up; the
// reply times of all of them.
std::vector<double> Ask(BotHarness& h, const std::vector<emulator::User>& teachers,
                        std::chrono::seconds length) {
  std::mutex mutex;
  std::vector<double> all;
  auto end = Clock::now() + length;
  std::vector<std::thread> threads;
  for (const auto& teacher : teachers) {
    threads.emplace_back([&, teacher] {
      std::vector<double> mine;
      while (Clock::now() < end) mine.push_back(Reply(h, teacher, kClasses));
      std::lock_guard lock(mutex);
      all.insert(all.end(), mine.begin(), mine.end());
    });
  }
  for (auto& thread : threads) thread.join();
  return all;
}

int Main(const Settings& s) {
  auto admin = db::Pool::Create(s.server + " dbname=postgres");
  if (!admin) Die(admin.error().Logged());
  for (std::string sql : {std::string("DROP DATABASE IF EXISTS ") + kDatabase,
                          std::string("CREATE DATABASE ") + kDatabase}) {
    if (auto done = (*admin)->Query(sql, {}); !done) Die(done.error().Logged());
  }
  testsupport::FakeSheetService service;
  auto started = BotHarness::Start(s.server + " dbname=" + kDatabase,
                                   BotHarness::Options::WithSheetServiceAt(service.order_url()));
  if (!started) Die(started.error().text);
  BotHarness& h = **started;

  std::vector<emulator::User> askers;
  std::vector<emulator::User> sheet_teachers;
  std::vector<std::int64_t> assessments;
  for (int i = 0; i < s.teachers; ++i) {
    askers.push_back(BotHarness::MakeUser(7'100'000'000 + i));
    sheet_teachers.push_back(BotHarness::MakeUser(7'200'000'000 + i));
  }
  Say(fmt::format("registering {} teachers", 2 * s.teachers));
  for (const auto& teacher : askers) {
    if (auto done = h.Register(teacher); !done) Die(done.error().text);
  }
  // Each sheet teacher has one assessment of a class of three, entered through the bot.
  for (const auto& teacher : sheet_teachers) {
    if (auto done = h.Register(teacher); !done) Die(done.error().text);
    std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7, {"Ann", "Ben", "Cid"});
    std::int64_t template_id =
        h.InsertTemplate(teacher.id, "Quiz", "{7,2,CHSB}", R"(["Writing 10"])");
    if (!h.PressData(teacher, "Use template " + std::to_string(template_id))) {
      Die("cannot use a template");
    }
    h.Sync();
    for (const auto& text :
         {std::to_string(class_id), std::string("5"), std::string("6"), std::string("7")}) {
      h.SendText(teacher, text);
    }
    h.Sync();
    auto id =
        h.Value("SELECT max(id) FROM assessments WHERE user_id = $1", {std::to_string(teacher.id)});
    if (!id) Die("no assessment was made");
    assessments.push_back(std::stoll(*id));
  }
  service.Answer(200, std::string(testsupport::FakeSheetService::kWorkbook),
                 std::chrono::seconds(s.sheet_seconds));

  // Both passes have the same traffic: the other teachers open their class
  // list and press a button under it, every quarter of a second; in the
  // second pass the press asks for their mark sheet, in the first it asks
  // for nothing.
  std::atomic<int> asked = 0;
  auto pass = [&](bool sheets) {
    std::atomic<bool> pressing = true;
    std::vector<std::thread> others;
    for (std::size_t i = 0; i < sheet_teachers.size(); ++i) {
      others.emplace_back([&, i] {
        const auto& teacher = sheet_teachers[i];
        std::string data =
            sheets ? std::string(handlers::vocab::kAssessmentSheet) + std::to_string(assessments[i])
                   : std::string("bench: nothing");
        while (pressing) {
          Reply(h, teacher, kClasses);
          auto message = h.api().LastBotMessage(teacher.id);
          if (message && h.api().Press(teacher, message->message_id, data) && sheets) ++asked;
          std::this_thread::sleep_for(250ms);
        }
      });
    }
    std::this_thread::sleep_for(1s);  // the workers are busy before the timing starts
    auto spread = SpreadOf(Ask(h, askers, std::chrono::seconds(s.seconds)));
    pressing = false;
    for (auto& thread : others) thread.join();
    return spread;
  };
  Say(fmt::format("{} s of class lists beside {} teachers' presses that ask for nothing", s.seconds,
                  s.teachers));
  auto alone = pass(false);
  Say(fmt::format("{} s of class lists beside {} teachers' presses that ask for sheets", s.seconds,
                  s.teachers));
  auto beside = pass(true);
  auto waiting = h.Value("SELECT count(*) FROM sheet_jobs").value_or("?");
  // The jobs left are not waited for.
  h.bot().Kill();

  std::printf(
      "| sheets off the loop: a teacher's reply beside others' presses that ask for nothing "
      "(%zu replies) | "
      "%.1f ms median, %.1f ms p99 | |\n",
      alone.count, alone.median, alone.p99);
  std::printf(
      "| sheets off the loop: the same while %d teachers asked for %d sheets a sheet service "
      "makes in %d s (%zu replies, %s jobs left) | %.1f ms median (%.2fx), %.1f ms p99 (%.2fx) | "
      "within 1.2x |\n",
      s.teachers, asked.load(), s.sheet_seconds, beside.count, waiting.c_str(), beside.median,
      alone.median > 0 ? beside.median / alone.median : 0, beside.p99,
      alone.p99 > 0 ? beside.p99 / alone.p99 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (!arg.starts_with(name)) return std::nullopt;
      return std::string(arg.substr(name.size()));
    };
    if (auto v = value("--server=")) s.server = *v;
    if (auto v = value("--teachers=")) s.teachers = std::max(1, std::atoi(v->c_str()));
    if (auto v = value("--seconds=")) s.seconds = std::max(1, std::atoi(v->c_str()));
    if (auto v = value("--sheet-seconds=")) s.sheet_seconds = std::max(0, std::atoi(v->c_str()));
  }
  if (s.server.empty()) {
    Die("usage: sheet_wait_bench --server=CONNINFO [--teachers=N] [--seconds=N] "
        "[--sheet-seconds=N]");
  }
  return Main(s);
}
