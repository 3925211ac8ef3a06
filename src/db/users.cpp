#include "db/users.h"

namespace db {

common::Result<std::optional<User>> GetUserByUserID(Pool& pool, std::int64_t user_id) {
  ASSIGN_OR_RETURN(auto rows,
                   pool.Query("SELECT stage, COALESCE(language, '') FROM users WHERE user_id = $1",
                              {Int(user_id)}),
                   "reading the user");
  if (rows.size() == 0) return std::optional<User>();
  ASSIGN_OR_RETURN(auto stage, rows.Text(0, 0), "reading the user");
  ASSIGN_OR_RETURN(auto language, rows.Text(0, 1), "reading the user");
  return std::optional<User>(User{std::move(stage), std::move(language)});
}

common::Result<std::string> GetStageByUserID(Pool& pool, std::int64_t chatID) {
  ASSIGN_OR_RETURN(auto user, GetUserByUserID(pool, chatID));
  if (!user) return common::Fail(NoRowError());
  return std::move(user->stage);
}

Statement InsertUser(std::int64_t user_id, std::string_view language) {
  return {"INSERT INTO users (user_id, stage, language) VALUES ($1, 'main', NULLIF($2, ''))",
          {Int(user_id), Text(language)},
          "registering a user"};
}

Statement SetLanguageByUserID(std::int64_t user_id, std::string_view language) {
  return {"UPDATE users SET language = $1 WHERE user_id = $2",
          {Text(language), Int(user_id)},
          "setting the language"};
}

Statement SetStageByUserID(std::int64_t chatID, std::string_view value) {
  return {"UPDATE users SET stage = $1 WHERE user_id = $2",
          {Text(value), Int(chatID)},
          "setting the stage"};
}

}  // namespace db
