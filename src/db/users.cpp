#include "db/users.h"

namespace db {

common::Result<bool> UserExistsByUserID(Pool& pool, std::int64_t user_id) {
  auto rows = pool.Query("SELECT EXISTS(SELECT 1 FROM users WHERE user_id = $1)", {Int(user_id)});
  if (!rows) return common::Fail(rows.error());
  if (rows->size() == 0) return common::Fail(NoRowError());
  return rows->Bool(0, 0);
}

common::Result<std::int64_t> InsertUser(Pool& pool, std::int64_t user_id) {
  auto rows = pool.Query("INSERT INTO users (user_id, stage) VALUES ($1, $2) RETURNING id",
                         {Int(user_id), Text("main")});
  if (!rows) return common::Fail(rows.error());
  if (rows->size() == 0) return common::Fail(NoRowError());
  return rows->Int64(0, 0);
}

common::Result<std::string> GetStageByUserID(Pool& pool, std::int64_t chatID) {
  auto rows = pool.Query("SELECT stage FROM users where user_id = $1", {Int(chatID)});
  if (!rows) return common::Fail(rows.error());
  if (rows->size() == 0) return common::Fail(NoRowError());
  return rows->Text(0, 0);
}

common::Result<bool> SetStageByUserID(Pool& pool, std::int64_t chatID, const std::string& value) {
  auto exists = UserExistsByUserID(pool, chatID);
  if (!exists) return common::Fail(exists.error());
  if (!*exists) return false;
  auto rows = pool.Query("UPDATE users SET stage = $1 WHERE user_id = $2 RETURNING stage",
                         {Text(value), Int(chatID)});
  if (!rows) return common::Fail(rows.error());
  // The row vanished between the two statements.
  if (rows->size() == 0) return common::Fail(NoRowError());
  return true;
}

}  // namespace db
