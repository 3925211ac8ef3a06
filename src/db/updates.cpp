#include "db/updates.h"

#include "db/pool.h"

namespace db {

common::Result<std::optional<std::int64_t>> GetLastTakenUpdate(Pool& pool) {
  auto rows = pool.Query(
      "SELECT update_id FROM taken_update WHERE taken_at > now() - interval '24 hours'", {});
  if (!rows) return common::Fail(rows.error());
  if (rows->size() == 0) return std::optional<std::int64_t>();
  auto id = rows->Int64(0, 0);
  if (!id) return common::Fail(id.error());
  return std::optional<std::int64_t>(*id);
}

Statement RecordTakenUpdate(std::int64_t update_id) {
  return {"INSERT INTO taken_update (id, update_id, taken_at) VALUES (true, $1, now()) "
          "ON CONFLICT (id) DO UPDATE SET update_id = EXCLUDED.update_id, "
          "taken_at = EXCLUDED.taken_at",
          {Int(update_id)},
          "recording the update as taken"};
}

}  // namespace db
