/*
 * Remembers, per bot, the last update taken, and reads it back while it is fresh. There is one row
 * per bot: the upsert in RecordTakenUpdate overwrites it, and QueryLastTakenUpdate ignores it
 * after 24 hours.
 */
#include "db/updates.h"

#include "db/read_access.h"

namespace db {

namespace {

common::Result<std::int64_t> ReadUpdateID(const Rows& rows, int row) { return rows.Int64(row, 0); }

}  // namespace

Query<std::optional<std::int64_t>> QueryLastTakenUpdate(std::int64_t bot_id) {
  return ReadAccess::MakeQuery<std::optional<std::int64_t>>(
      "taken_updates",
      "SELECT update_id FROM taken_updates "
      "WHERE bot_id = $1 AND taken_at > now() - interval '24 hours'",
      {Int(bot_id)}, "reading the last update taken", ReadFirst<std::int64_t, ReadUpdateID>);
}

common::Result<std::optional<std::int64_t>> GetLastTakenUpdate(Reader reader, std::int64_t bot_id) {
  return Read(reader, QueryLastTakenUpdate(bot_id));
}

// The time is written with the database's now() and compared with it on reading, so the clock of
// the bot's machine plays no part.
Statement RecordTakenUpdate(std::int64_t bot_id, std::int64_t update_id) {
  return {
      "INSERT INTO taken_updates (bot_id, update_id, taken_at) VALUES ($1, $2, now()) "
      "ON CONFLICT (bot_id) DO UPDATE SET update_id = EXCLUDED.update_id, "
      "taken_at = EXCLUDED.taken_at",
      {Int(bot_id), Int(update_id)},
      "recording the update as taken"};
}

}  // namespace db
