#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "bot/check.h"
#include "bot/command_line.h"
#include "bot/database_secret.h"
#include "bot/erase_user.h"
#include "bot/exit_status.h"
#include "bot/loop.h"
#include "bot/metrics_server.h"
#include "bot/pg_tools.h"
#include "bot/profile.h"
#include "bot/service_manager.h"
#include "bot/settings.h"
#include "bot/sheet_workers.h"
#include "bot/usage.h"
#include "common/log.h"
#include "common/stop.h"
#include "db/lock.h"
#include "db/pool.h"
#include "db/schema.h"
#include "generated/version.h"
#include "http/client.h"
#include "sheet_client/client.h"
#include "telegram/client.h"
#include "telegram/poller.h"

namespace {

// A bad command line or setting ends with the same status as any other permanent failure, since
// starting again with the same input would fail the same way.
constexpr int kBadSetting = bot::kPermanentFailure;

// The road that creates and upgrades the tables: the unit runs it at every
// start, before the bot (--run), and the development scripts use it too.
int ApplySchema(const bot::Settings& settings) {
  if (auto applied = db::ApplySchema(settings.database_url, settings.database); !applied) {
    // The operator's guide quotes this line.
    common::Log("couldn't apply the schema: " + applied.error().text, common::Priority::kError);
    // The status follows the kind of error, so a database that failed for now and a role that
    // lacks its rights can end differently.
    return bot::ExitStatusFor(applied.error());
  }
  // The operator's guide quotes this line.
  common::Log("the schema is applied");
  return 0;
}

// Checks what the bot needs, one line each on standard output; the log
// (standard error) keeps only what the clients log on their way.
int Check(const bot::Getenv& getenv) {
  bot::MaskDatabasePassword(getenv("DATABASE_URL"));
  auto settings = bot::LoadSettings(getenv);
  if (!settings) {
    std::printf("settings: %s\n", settings.error().text.c_str());
    return 1;
  }
  std::puts("settings: ok");
  for (const auto& warning : bot::Warnings(*settings))
    std::printf("warning: %s\n", warning.c_str());
  bool all_ok = true;
  for (const auto& line : bot::CheckAll(*settings)) {
    std::printf("%s\n", bot::Format(line).c_str());
    std::fflush(stdout);
    all_ok = all_ok && line.ok;
  }
  return all_ok ? 0 : 1;
}

std::unique_ptr<bot::MetricsServer> StartMetricsServer(const bot::Settings& settings,
                                                       common::Metrics& metrics) {
  if (settings.metrics_listen.empty()) return nullptr;
  auto started = bot::MetricsServer::Start(settings.metrics_listen, metrics);
  if (!started) common::Fatal(started.error().text);
  return std::move(*started);
}

// How often a standby tries the bot's lock.
constexpr auto kStandbyCheck = std::chrono::seconds(1);

// A second process of the same bot would take the same updates and apply
// them twice: nothing polls, writes or changes anything at Telegram before
// the lock is this process's. Without BOT_STANDBY the second process ends
// here, and so does one that cannot reach its database; a standby waits
// until the holder's session ends (or the database answers), and false
// comes back only when a stop was asked for meanwhile.
bool TakeLock(db::BotLock& lock, const bot::Settings& settings, std::int64_t bot_id,
              const common::StopSignal& stop) {
  bool waiting = false;
  for (;;) {
    auto taken = lock.Take();
    if (taken && *taken) {
      // The operator's guide quotes this line.
      if (waiting) common::Logf("took over the bot (id {}): this process serves it now", bot_id);
      return true;
    }
    if (!settings.standby) {
      // The operator's guide quotes these lines.
      if (!taken) common::Fatal("couldn't take the bot's lock: " + taken.error().Logged());
      common::Fatal(fmt::format(
          "another process of this bot (id {}) is running on this database; this one ends",
          bot_id));
    }
    if (!waiting) {
      // The operator's guide quotes these lines.
      if (taken) {
        common::Logf(
            "another process of this bot (id {}) is running on this database; this one waits "
            "to take over (standby)",
            bot_id);
      } else {
        common::Log("standby: the bot's lock cannot be taken for now: " + taken.error().Logged(),
                    common::Priority::kWarning);
      }
      waiting = true;
    }
    if (stop.WaitFor(kStandbyCheck)) return false;
  }
}

// The workers that deliver documents, each with clients of its own, started.
std::unique_ptr<bot::SheetWorkers> StartWorkers(const bot::Settings& settings, db::Pool& pool,
                                                db::BotLock& lock, common::Metrics& metrics,
                                                const telegram::Client& bot, std::int64_t bot_id) {
  std::vector<bot::WorkerClients> clients;
  for (int i = 0; i < settings.sheet_workers; ++i) {
    bot::WorkerClients set;
    set.bot = bot.Clone();
    auto http =
        http::Client::Create(settings.sheet_service_limits, settings.sheet_service.unix_socket);
    if (!set.bot || !http) common::Fatal("cannot create the clients of a worker");
    set.http = std::move(*http);
    set.sheet = std::make_unique<sheet_client::Client>(*set.http, settings.sheet_service.url);
    clients.push_back(std::move(set));
  }
  auto workers = std::make_unique<bot::SheetWorkers>(pool, lock, metrics, std::move(clients),
                                                     bot::SheetWorkers::Options{.bot_id = bot_id});
  workers->Start();
  return workers;
}

// Serves until SIGTERM or SIGINT, or until Telegram refuses the token; with
// apply_schema (a standby's), applies the schema once the bot's lock is this
// process's.
int Serve(const bot::Settings& settings, bool apply_schema) {
  // Signals are taken by one waiting thread, never by a thread in the middle of work.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto pool = db::Pool::Create(settings.database_url, settings.database);
  // The operator's guide quotes this line.
  if (!pool) common::Fatal("couldn't connect to db: " + pool.error().text);

  auto bot = telegram::Client::Create(settings.api_url, settings.token, settings.telegram);
  if (!bot) common::Fatal(bot.error().text, bot::ExitStatusFor(bot.error()));
  common::Metrics metrics;
  (*bot)->SetMetrics(metrics);
  auto metrics_server = StartMetricsServer(settings, metrics);
  (*bot)->SetDebug(settings.debug_log);
  common::StopSignal stop;
  (*bot)->SetStopSignal(&stop);
  std::int64_t bot_id = (*bot)->bot_id();

  auto service = bot::ServiceManager::FromEnvironment();
  telegram::Poller poller((*bot)->Clone(), static_cast<int>(settings.poll_timeout.count()),
                          settings.poll_pauses);
  std::thread([&poller, &stop, &service, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    service.Stopping();
    stop.Raise();
    poller.Stop();
  }).detach();

  metrics.Set(common::metric::kActive, 0);
  db::BotLock lock(settings.database_url, settings.database, bot_id);
  if (!TakeLock(lock, settings, bot_id, stop)) return 0;
  if (apply_schema) {
    if (int status = ApplySchema(settings); status != 0) return status;
  }
  // The generation this process writes under, raised now that the tables are there.
  if (auto held = lock.Hold(); !held) {
    common::Fatal("couldn't take the bot's lock: " + held.error().Logged(),
                  bot::ExitStatusFor(held.error()));
  } else if (!*held) {
    common::Fatal(fmt::format(
        "another process of this bot (id {}) is running on this database; this one ends", bot_id));
  }
  metrics.Set(common::metric::kActive, 1);

  auto workers = StartWorkers(settings, **pool, lock, metrics, **bot, bot_id);
  poller.Start();

  // The profile in the Telegram app is registered beside the polling, on a
  // client of its own, so it never holds up the first update.
  std::unique_ptr<telegram::Client> profile_client = (*bot)->Clone();
  std::thread profile([client = profile_client.get()] { bot::RegisterProfile(*client); });

  // The operator's guide quotes this line.
  common::Log("BOT has started...");
  bot::Context context{**pool,
                       **bot,
                       metrics,
                       bot_id,
                       settings.default_language,
                       settings.allowed_phones ? &*settings.allowed_phones : nullptr,
                       &settings.head_teachers,
                       workers.get(),
                       &lock};
  bot::Run(poller, context, {lock, stop, settings.stop_budget}, service);
  profile_client->Interrupt();
  profile.join();
  // The documents in hand get what is left of the stop's time; the rest wait
  // in the store for the next start.
  auto raised = stop.raised_at();
  workers->Stop((raised ? *raised : common::StopSignal::Clock::now()) + settings.stop_budget);

  auto refused = poller.refused();
  // Confirm what was handled, so a restart neither loses nor repeats a message.
  if (std::int64_t offset = poller.offset(); offset != 0 && !refused) {
    (void)(*bot)->GetUpdates(offset, 0);
  }
  (*pool)->Close();
  lock.Release();
  if (refused) {
    // The operator's guide quotes this line.
    common::Fatal("Telegram refuses the bot's token (" + refused->text +
                      "): it was revoked or changed; put the bot's current token in "
                      "TELEGRAM_BOT_API and start the bot again",
                  bot::kPermanentFailure);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  common::SetJournalOutput(common::IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO));
  if (auto status = bot::RunPgTool(argc, argv)) return *status;
  auto line = bot::ParseCommandLine(argc, argv);
  if (!line) {
    std::fprintf(stderr, "bot: %s\n", line.error().text.c_str());
    return kBadSetting;
  }
  if (line->help) {
    std::fputs(bot::kUsage, stdout);
    return 0;
  }
  if (line->version) {
    std::printf("bot (markbot) %s\n", markbot::kVersion);
    return 0;
  }
  bot::Getenv getenv = [](const char* name) { return std::getenv(name); };
  if (line->check) return Check(getenv);
  bot::MaskDatabasePassword(getenv("DATABASE_URL"));
  auto settings = bot::LoadSettings(getenv);
  if (!settings) {
    std::fprintf(stderr, "bot: %s\n", settings.error().text.c_str());
    return kBadSetting;
  }
  if (line->erase_user) return bot::EraseUser(*settings, *line->erase_user);
  // The unit applies the schema in its main process, so that a status 2 of
  // the road stops the restarts as the bot's own does; a standby only once
  // the bot's lock is its own.
  bool schema_after_lock = line->apply_schema && line->run && settings->standby;
  if (line->apply_schema && !schema_after_lock) {
    if (int status = ApplySchema(*settings); status != 0 || !line->run) return status;
  }
  return Serve(*settings, schema_after_lock);
}
