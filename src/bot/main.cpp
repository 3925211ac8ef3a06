#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bot/check.h"
#include "bot/exit_status.h"
#include "bot/loop.h"
#include "bot/metrics_server.h"
#include "bot/profile.h"
#include "bot/service_manager.h"
#include "bot/settings.h"
#include "common/log.h"
#include "common/stop.h"
#include "common/text.h"
#include "db/lock.h"
#include "db/pool.h"
#include "db/schema.h"
#include "db/users.h"
#include "generated/version.h"
#include "http/client.h"
#include "sheet_client/client.h"
#include "telegram/client.h"
#include "telegram/poller.h"

namespace {

constexpr const char* kUsage =
    "Usage: bot [--apply-schema [--run] | --check | --erase-user ID | --pg-dump ARGS... |\n"
    "           --pg-restore ARGS... | --psql ARGS... | --version | --help]\n"
    "The teachers' mark-sheet bot: long-polls the Telegram Bot API and answers each update.\n\n"
    "  --apply-schema      create or upgrade the tables on DATABASE_URL and exit\n"
    "                      (0 done, 1 the database failed, 2 a setting is missing or\n"
    "                      malformed or the database role lacks the rights on the tables)\n"
    "  --run               with --apply-schema: run the bot once the schema is applied\n"
    "  --check             check the settings, the database (reached, schema up to\n"
    "                      date), the token (getMe) and the sheet service (its health\n"
    "                      address), one line each; changes nothing. Exit 0 when all\n"
    "                      pass, 1 otherwise\n"
    "  --erase-user ID     remove the teacher with this Telegram ID and everything of\n"
    "                      theirs (classes, students, templates, assessments) in one\n"
    "                      transaction, print what was removed; exit 1 when the\n"
    "                      database has nothing of that ID\n"
    "  --pg-dump ARGS...   run pg_dump ARGS on DATABASE_URL's database, the connection\n"
    "                      handed over in libpq's environment, never on a command line\n"
    "  --pg-restore ARGS...  the same with pg_restore, restoring into that database\n"
    "  --psql ARGS...      the same with psql\n"
    "  --version           print the version and exit\n\n"
    "Exit status of the bot: 0 after SIGTERM, 1 when the database or the Bot API\n"
    "failed (worth a restart), 2 for what only the operator can mend: a malformed\n"
    "setting, a token Telegram refuses, a database role without the rights on the\n"
    "tables.\n\n"
    "Environment:\n"
    "  DATABASE_URL        PostgreSQL connection string (URI or key=value); its own\n"
    "                      connect_timeout, keepalives*, tcp_user_timeout and options\n"
    "                      override the bot's defaults below\n"
    "  TELEGRAM_BOT_API    the bot token\n"
    "  TELEGRAM_API_URL    Bot API base address (default https://api.telegram.org)\n"
    "  SHEET_SERVICE_URL   where mark sheets are posted: unix: and the sheet service's\n"
    "                      socket, or an http:// address\n"
    "                      (default unix:/run/markbot-sheet-service/sheet.sock)\n"
    "  BOT_DEBUG_LOG       log every Bot API request and reply: on or off (default)\n"
    "                      (also true/false, yes/no, 1/0)\n"
    "  BOT_DEFAULT_LANGUAGE  en (default), ru or kk: the language of a new teacher whose\n"
    "                      Telegram app speaks neither Russian nor Kazakh\n"
    "  BOT_METRICS_LISTEN  serve Prometheus metrics at http://<this>/metrics; a loopback\n"
    "                      host:port such as 127.0.0.1:9464 (default: none)\n"
    "  BOT_ALLOWED_PHONES  who may register: the teachers' phone numbers, separated by\n"
    "                      commas or blanks (8 701... on the list is +7 701...);\n"
    "                      unset: anyone\n"
    "  BOT_OPEN_REGISTRATION  yes: registration open to anyone on purpose (--check\n"
    "                      warns when neither this nor BOT_ALLOWED_PHONES is set)\n"
    "  BOT_HEAD_TEACHERS   the head teachers' Telegram user IDs, separated by commas or\n"
    "                      blanks: they also get the school's summary (default: none)\n\n"
    "Time limits, in whole seconds:\n"
    "  TELEGRAM_POLL_TIMEOUT          how long a long poll waits for an update (default 30)\n"
    "  TELEGRAM_POLL_RETRY            the pause after a failed poll (default 3)\n"
    "  TELEGRAM_CONFLICT_MAX_WAIT     the longest pause while polls are refused with 409\n"
    "                                 (another copy polls with the token; default 30)\n"
    "  TELEGRAM_CONNECT_TIMEOUT       connecting to the Bot API (default 10)\n"
    "  TELEGRAM_STALL_TIMEOUT         a try in which no byte moves for this long is given up\n"
    "                                 (default 30)\n"
    "  TELEGRAM_CALL_TIMEOUT          a call with all its tries (default 60)\n"
    "  TELEGRAM_DOCUMENT_TIMEOUT      sending a mark sheet with all its tries (default 120)\n"
    "  TELEGRAM_ANSWER_TIMEOUT        answering a button press, one try (default 5)\n"
    "  SHEET_SERVICE_CONNECT_TIMEOUT  connecting to the sheet service (default 5)\n"
    "  SHEET_SERVICE_STALL_TIMEOUT    no byte moving from the sheet service (default 15)\n"
    "  SHEET_SERVICE_TIMEOUT          ordering and fetching one workbook in all (default 60)\n"
    "  DATABASE_CONNECT_TIMEOUT       connecting to PostgreSQL (default 10)\n"
    "  DATABASE_KEEPALIVE_TIMEOUT     a silent PostgreSQL connection is found dead (default 30)\n"
    "  DATABASE_STATEMENT_TIMEOUT     the server cancels a longer statement (default 30)\n"
    "  DATABASE_REPLY_TIMEOUT         the bot gives up on an unanswered statement (default 35)\n"
    "  BOT_STOP_TIMEOUT               after SIGTERM, how long updates already fetched are\n"
    "                                 still handled (default 5)\n\n"
    "SIGTERM or SIGINT: stop polling, finish the update in hand, handle the updates\n"
    "already fetched while BOT_STOP_TIMEOUT lasts, confirm the handled ones to the\n"
    "Bot API and exit 0; the rest come again at the next start.\n";

constexpr int kBadSetting = bot::kPermanentFailure;

// The road that creates and upgrades the tables: the unit runs it at every
// start, before the bot (--run), and the development scripts use it too.
int ApplySchema(const bot::Settings& settings) {
  if (auto applied = db::ApplySchema(settings.database_url, settings.database); !applied) {
    // The operator's guide quotes this line.
    common::Log("couldn't apply the schema: " + applied.error().text, common::Priority::kError);
    return bot::ExitStatusFor(applied.error());
  }
  // The operator's guide quotes this line.
  common::Log("the schema is applied");
  return 0;
}

// Checks what the bot needs, one line each on standard output; the log
// (standard error) keeps only what the clients log on their way.
// Keeps the database's password out of every line the process writes.
void MaskDatabasePassword(const char* database_url) {
  if (database_url == nullptr) return;
  for (auto& password : db::PasswordsIn(database_url)) {
    common::AddLogSecret(std::move(password), "<password>");
  }
}

int Check(const bot::Getenv& getenv) {
  MaskDatabasePassword(getenv("DATABASE_URL"));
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

// Erases one teacher for good, printing the rows removed per table.
int EraseUser(const bot::Settings& settings, std::int64_t user_id) {
  auto pool = db::Pool::Create(settings.database_url, settings.database);
  if (!pool) {
    // The operator's guide quotes this line.
    std::fprintf(stderr, "bot: couldn't connect to db: %s\n", pool.error().text.c_str());
    return 1;
  }
  auto erased = db::EraseUser(**pool, user_id);
  (*pool)->Close();
  if (!erased) {
    std::fprintf(stderr, "bot: couldn't erase the teacher: %s\n",
                 common::OneLine(erased.error().Logged()).c_str());
    return bot::ExitStatusFor(erased.error());
  }
  if (erased->total() == 0) {
    std::printf("nothing of Telegram ID %lld is stored; nothing was removed\n",
                static_cast<long long>(user_id));
    return 1;
  }
  std::printf("removed the teacher with Telegram ID %lld:\n", static_cast<long long>(user_id));
  const std::pair<const char*, std::int64_t> tables[] = {
      {"users", erased->users},
      {"classes", erased->classes},
      {"students", erased->students},
      {"templates", erased->templates},
      {"assessments", erased->assessments},
      {"assessment_pupils", erased->assessment_pupils}};
  for (const auto& [table, count] : tables) {
    std::printf("  %s: %lld\n", table, static_cast<long long>(count));
  }
  return 0;
}

}  // namespace

// Runs one of PostgreSQL's programs (pg_dump, pg_restore, psql) with the
// arguments given, on DATABASE_URL's database, handing it the connection
// through libpq's environment (PGHOST, PGPASSWORD, ...): no connection string
// or password on a command line, where every local user could read it.
// pg_restore restores into a database only when it names one: it is given
// the database's name alone.
int PgTool(const char* tool, const std::vector<char*>& tool_args) {
  const char* url = std::getenv("DATABASE_URL");
  if (url == nullptr || *url == '\0') {
    std::fputs("bot: DATABASE_URL is not set\n", stderr);
    return kBadSetting;
  }
  MaskDatabasePassword(url);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url, &error);
  if (options == nullptr) {
    std::string text = error != nullptr ? error : "out of memory";
    if (error != nullptr) PQfreemem(error);
    std::fprintf(stderr, "bot: DATABASE_URL cannot be read: %s\n",
                 common::MaskSecrets(common::OneLine(text)).c_str());
    return kBadSetting;
  }
  std::string database, user;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->envvar == nullptr || o->val == nullptr || *o->val == '\0') continue;
    setenv(o->envvar, o->val, 1);
    if (std::string_view(o->keyword) == "dbname") database = o->val;
    if (std::string_view(o->keyword) == "user") user = o->val;
  }
  PQconninfoFree(options);
  unsetenv("DATABASE_URL");
  std::string dbname = "--dbname=" + (database.empty() ? user : database);
  std::vector<char*> args = {const_cast<char*>(tool)};
  if (std::string_view(tool) == "pg_restore") {
    if (database.empty() && user.empty()) {
      std::fputs("bot: DATABASE_URL names no database to restore into\n", stderr);
      return kBadSetting;
    }
    args.push_back(dbname.data());
  }
  args.insert(args.end(), tool_args.begin(), tool_args.end());
  args.push_back(nullptr);
  execvp(tool, args.data());
  std::fprintf(stderr, "bot: cannot run %s: %s\n", tool, std::strerror(errno));
  return bot::kTransientFailure;
}

int main(int argc, char** argv) {
  common::SetJournalOutput(common::IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO));
  for (const auto& [option, tool] :
       {std::pair{"--pg-dump", "pg_dump"}, {"--pg-restore", "pg_restore"}, {"--psql", "psql"}}) {
    if (argc > 1 && std::string_view(argv[1]) == option) {
      return PgTool(tool, std::vector<char*>(argv + 2, argv + argc));
    }
  }
  bool apply_schema = false;
  bool run = false;
  bool check = false;
  std::optional<std::int64_t> erase_user;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("bot (markbot) %s\n", markbot::kVersion);
      return 0;
    }
    if (arg == "--apply-schema") {
      apply_schema = true;
    } else if (arg == "--run") {
      run = true;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--erase-user") {
      auto id = i + 1 < argc ? common::ParseInt64(argv[i + 1]) : std::nullopt;
      if (!id) {
        std::fputs("bot: --erase-user needs a Telegram ID (a whole number); see --help\n", stderr);
        return kBadSetting;
      }
      erase_user = *id;
      ++i;
    } else {
      std::fprintf(stderr, "bot: unknown argument \"%s\"; see --help\n", argv[i]);
      return kBadSetting;
    }
  }
  if ((run && !apply_schema) || int(apply_schema) + int(check) + int(erase_user.has_value()) > 1) {
    std::fputs(
        "bot: --run goes with --apply-schema; --check and --erase-user go alone; see --help\n",
        stderr);
    return kBadSetting;
  }
  bot::Getenv getenv = [](const char* name) { return std::getenv(name); };
  if (check) return Check(getenv);
  MaskDatabasePassword(getenv("DATABASE_URL"));
  auto settings = bot::LoadSettings(getenv);
  if (!settings) {
    std::fprintf(stderr, "bot: %s\n", settings.error().text.c_str());
    return kBadSetting;
  }
  if (erase_user) return EraseUser(*settings, *erase_user);
  // The unit applies the schema in its main process, so that a status 2 of
  // the road stops the restarts as the bot's own does.
  if (apply_schema) {
    if (int status = ApplySchema(*settings); status != 0 || !run) return status;
  }

  // Signals are taken by one waiting thread, never by a thread in the middle of work.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto pool = db::Pool::Create(settings->database_url, settings->database);
  // The operator's guide quotes this line.
  if (!pool) common::Fatal("couldn't connect to db: " + pool.error().text);

  auto bot = telegram::Client::Create(settings->api_url, settings->token, settings->telegram);
  if (!bot) common::Fatal(bot.error().text, bot::ExitStatusFor(bot.error()));
  common::Metrics metrics;
  (*bot)->SetMetrics(metrics);
  std::unique_ptr<bot::MetricsServer> metrics_server;
  if (!settings->metrics_listen.empty()) {
    auto started = bot::MetricsServer::Start(settings->metrics_listen, metrics);
    if (!started) common::Fatal(started.error().text);
    metrics_server = std::move(*started);
  }
  (*bot)->SetDebug(settings->debug_log);
  common::StopSignal stop;
  (*bot)->SetStopSignal(&stop);
  std::int64_t bot_id = (*bot)->bot_id();

  // A second process of the same bot would take the same updates and apply
  // them twice; it ends here, before it polls. Without its database the bot
  // still starts (presses are answered meanwhile); the loop takes the lock
  // before the first update it handles.
  db::BotLock lock(settings->database_url, settings->database, bot_id);
  if (auto held = lock.Hold(); !held) {
    common::Log(held.error().text, common::Priority::kWarning);
  } else if (!*held) {
    // The operator's guide quotes this line.
    common::Fatal(fmt::format(
        "another process of this bot (id {}) is running on this database; this one ends", bot_id));
  }

  auto sheet_http =
      http::Client::Create(settings->sheet_service_limits, settings->sheet_service.unix_socket);
  if (!sheet_http) common::Fatal(sheet_http.error().text);
  sheet_client::Client sheet_client(**sheet_http, settings->sheet_service.url);

  auto service = bot::ServiceManager::FromEnvironment();
  telegram::Poller poller((*bot)->Clone(), static_cast<int>(settings->poll_timeout.count()),
                          settings->poll_pauses);
  poller.Start();
  std::thread([&poller, &stop, &service, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    service.Stopping();
    stop.Raise();
    poller.Stop();
  }).detach();

  // The profile in the Telegram app is registered beside the polling, on a
  // client of its own, so it never holds up the first update.
  std::unique_ptr<telegram::Client> profile_client = (*bot)->Clone();
  std::thread profile([client = profile_client.get()] { bot::RegisterProfile(*client); });

  // The operator's guide quotes this line.
  common::Log("BOT has started...");
  bot::Context context{**pool,
                       **bot,
                       sheet_client,
                       metrics,
                       bot_id,
                       settings->default_language,
                       settings->allowed_phones ? &*settings->allowed_phones : nullptr,
                       &settings->head_teachers};
  bot::Run(poller, context, {lock, stop, settings->stop_budget}, service);
  profile_client->Interrupt();
  profile.join();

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
