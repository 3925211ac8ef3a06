/*
 * Remembers, in one row per bot, which Telegram update was taken last: the write is an upsert on
 * bot_id, so the read needs no ORDER BY or LIMIT and takes row 0.
 */
#include "db/updates.h"

#include "db/read_access.h"

namespace db {

common::Result<std::optional<std::int64_t>> GetLastTakenUpdate(Reader reader, std::int64_t bot_id) {
  ASSIGN_OR_RETURN(auto rows,
                   ReadAccess::Query(reader, "taken_updates",
                                     "SELECT update_id FROM taken_updates "
                                     "WHERE bot_id = $1 AND taken_at > now() - interval '24 hours'",
                                     {Int(bot_id)}),
                   "reading the last update taken");
  // Empty covers both a bot with no record and one whose record is 24 hours old or more; the
  // caller cannot tell them apart.
  if (rows.size() == 0) return std::optional<std::int64_t>();
  ASSIGN_OR_RETURN(auto id, rows.Int64(0, 0), "reading the last update taken");
  return std::optional<std::int64_t>(id);
}

Statement RecordTakenUpdate(std::int64_t bot_id, std::int64_t update_id) {
  return {
      "INSERT INTO taken_updates (bot_id, update_id, taken_at) VALUES ($1, $2, now()) "
      "ON CONFLICT (bot_id) DO UPDATE SET update_id = EXCLUDED.update_id, "
      "taken_at = EXCLUDED.taken_at",
      {Int(bot_id), Int(update_id)},
      "recording the update as taken"};
}

}  // namespace db
