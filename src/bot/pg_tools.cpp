#include "bot/pg_tools.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/database_secret.h"
#include "bot/exit_status.h"
#include "common/log.h"
#include "common/text.h"

namespace bot {
namespace {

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
    return kPermanentFailure;
  }
  MaskDatabasePassword(url);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url, &error);
  if (options == nullptr) {
    std::string text = error != nullptr ? error : "out of memory";
    if (error != nullptr) PQfreemem(error);
    std::fprintf(stderr, "bot: DATABASE_URL cannot be read: %s\n",
                 common::MaskSecrets(common::OneLine(text)).c_str());
    return kPermanentFailure;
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
      return kPermanentFailure;
    }
    args.push_back(dbname.data());
  }
  args.insert(args.end(), tool_args.begin(), tool_args.end());
  args.push_back(nullptr);
  execvp(tool, args.data());
  std::fprintf(stderr, "bot: cannot run %s: %s\n", tool, std::strerror(errno));
  return kTransientFailure;
}

}  // namespace

std::optional<int> RunPgTool(int argc, char** argv) {
  for (const auto& [option, tool] :
       {std::pair{"--pg-dump", "pg_dump"}, {"--pg-restore", "pg_restore"}, {"--psql", "psql"}}) {
    if (argc > 1 && std::string_view(argv[1]) == option) {
      return PgTool(tool, std::vector<char*>(argv + 2, argv + argc));
    }
  }
  return std::nullopt;
}

}  // namespace bot
