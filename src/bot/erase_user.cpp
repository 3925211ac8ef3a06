/*
 * Runs one erase against a pool opened just for it and turns the result into console lines and an
 * exit status, with failures on stderr and results on stdout.
 */
#include "bot/erase_user.h"

#include <cstdio>
#include <utility>

#include "bot/exit_status.h"
#include "common/text.h"
#include "db/pool.h"
#include "db/users.h"

namespace bot {

int EraseUser(const Settings& settings, std::int64_t user_id) {
  auto pool = db::Pool::Create(settings.database_url, settings.database);
  if (!pool) {
    // The operator's guide quotes this line.
    std::fprintf(stderr, "bot: couldn't connect to db: %s\n", pool.error().text.c_str());
    return 1;
  }
  // The result is kept in erased, so the pool is closed once, ahead of every return below.
  auto erased = db::EraseUser(**pool, user_id);
  (*pool)->Close();
  if (!erased) {
    std::fprintf(stderr, "bot: couldn't erase the teacher: %s\n",
                 common::OneLine(erased.error().Logged()).c_str());
    // Gives 2 if the database role lacks the rights (sqlstate 42501), which a rerun would not
    // mend.
    return ExitStatusFor(erased.error());
  }
  if (erased->total() == 0) {
    std::printf("nothing of Telegram ID %lld is stored; nothing was removed\n",
                static_cast<long long>(user_id));
    return 1;
  }
  std::printf("removed the teacher with Telegram ID %lld:\n", static_cast<long long>(user_id));
  // Labels are paired with counts by hand: a table added to the erase result stays unprinted until
  // it gets a row here.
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

}  // namespace bot
