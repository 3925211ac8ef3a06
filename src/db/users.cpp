#include "db/users.h"

namespace db {

common::Result<std::optional<User>> GetUserByUserID(Pool& pool, std::int64_t user_id) {
  ASSIGN_OR_RETURN(auto rows,
                   pool.Query("SELECT stage FROM users WHERE user_id = $1", {Int(user_id)}),
                   "reading the user");
  if (rows.size() == 0) return std::optional<User>();
  ASSIGN_OR_RETURN(auto stage, rows.Text(0, 0), "reading the user");
  return std::optional<User>(User{std::move(stage)});
}

common::Result<std::string> GetStageByUserID(Pool& pool, std::int64_t chatID) {
  ASSIGN_OR_RETURN(auto user, GetUserByUserID(pool, chatID));
  if (!user) return common::Fail(NoRowError());
  return std::move(user->stage);
}

Statement InsertUser(std::int64_t user_id) {
  return {"INSERT INTO users (user_id, stage) VALUES ($1, 'main')",
          {Int(user_id)},
          "registering a user"};
}

Statement SetStageByUserID(std::int64_t chatID, std::string_view value) {
  return {"UPDATE users SET stage = $1 WHERE user_id = $2",
          {Text(value), Int(chatID)},
          "setting the stage"};
}

}  // namespace db
