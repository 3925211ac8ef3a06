/*
 * Reads, writes and erases the rows of users. Reads go from QueryUser through GetUserByUserID, on
 * which GetStageByUserID is built, and small changes are returned as Statement values to be run
 * elsewhere. EraseUser is different: it takes the Pool and runs its own query at once, because it
 * has counts to report.
 */
#include "db/users.h"

#include "db/read_access.h"

namespace db {
namespace {

// No row is a valid answer here, an empty optional rather than an error; GetStageByUserID is what
// turns it into NotFound. The columns are read in the order of the SELECT in QueryUser.
common::Result<std::optional<models::User>> DecodeUser(const Rows& rows, const Given&) {
  if (rows.size() == 0) return std::optional<models::User>();
  ASSIGN_OR_RETURN(auto stage, rows.Text(0, 0));
  ASSIGN_OR_RETURN(auto language, rows.Text(0, 1));
  ASSIGN_OR_RETURN(auto name, rows.Text(0, 2));
  return std::optional<models::User>(
      models::User{std::move(stage), std::move(language), std::move(name)});
}

}  // namespace

// COALESCE turns a NULL language into an empty string, the reverse of the NULLIF in InsertUser, so
// a user registered without a language reads back with an empty one.
Query<std::optional<models::User>> QueryUser(std::int64_t user_id) {
  return ReadAccess::MakeQuery<std::optional<models::User>>(
      "users", "SELECT stage, COALESCE(language, ''), name FROM users WHERE user_id = $1",
      {Int(user_id)}, "reading the user", DecodeUser);
}

common::Result<std::optional<models::User>> GetUserByUserID(Reader reader, std::int64_t user_id) {
  return Read(reader, QueryUser(user_id));
}

common::Result<std::string> GetStageByUserID(Reader reader, std::int64_t chatID) {
  ASSIGN_OR_RETURN(auto user, GetUserByUserID(reader, chatID));
  if (!user) return common::Fail(NotFound("no user with ID " + std::to_string(chatID)));
  return std::move(user->Stage);
}

// Plain INSERT without ON CONFLICT: it does not update a user who already has a row.
Statement InsertUser(std::int64_t user_id, std::string_view language, std::string_view name) {
  return {
      "INSERT INTO users (user_id, stage, language, name) VALUES ($1, 'main', NULLIF($2, ''), $3)",
      {Int(user_id), Text(language), Text(name)},
      "registering a user"};
}

Statement SetNameByUserID(std::int64_t user_id, std::string_view name) {
  return {"UPDATE users SET name = $1 WHERE user_id = $2",
          {Text(name), Int(user_id)},
          "keeping the teacher's name"};
}

Statement SetLanguageByUserID(std::int64_t user_id, std::string_view language) {
  return {"UPDATE users SET language = $1 WHERE user_id = $2",
          {Text(language), Int(user_id)},
          "setting the language"};
}

// The names in the final SELECT are those of the WITH parts, which hide the tables of the same
// name, so count(*) counts the rows returned by each DELETE and not what is left in the table. The
// first three parts return nothing and are not read by the SELECT, yet PostgreSQL still runs them
// to the end. A table that gains a user_id column needs a part of its own here.
common::Result<Erased> EraseUser(Pool& pool, std::int64_t user_id) {
  // Every table with a user_id column; each row is counted by the delete
  // that names its table, before any cascade could reach it (the points that
  // wait for a press, the documents not delivered yet and the names of a
  // class list not added yet are not counted: they are passing state).
  ASSIGN_OR_RETURN(
      auto rows,
      pool.Query("WITH waiting AS (DELETE FROM waiting_points WHERE user_id = $1), "
                 "jobs AS (DELETE FROM sheet_jobs WHERE user_id = $1), "
                 "listed AS (DELETE FROM listed_pupils WHERE user_id = $1), "
                 "pupils AS (DELETE FROM assessment_pupils WHERE user_id = $1 "
                 "RETURNING 1), "
                 "assessments AS (DELETE FROM assessments WHERE user_id = $1 "
                 "RETURNING 1), "
                 "students AS (DELETE FROM students WHERE user_id = $1 RETURNING 1), "
                 "classes AS (DELETE FROM classes WHERE user_id = $1 RETURNING 1), "
                 "templates AS (DELETE FROM templates WHERE user_id = $1 RETURNING 1), "
                 "users AS (DELETE FROM users WHERE user_id = $1 RETURNING 1) "
                 "SELECT (SELECT count(*) FROM users), (SELECT count(*) FROM classes), "
                 "(SELECT count(*) FROM students), (SELECT count(*) FROM templates), "
                 "(SELECT count(*) FROM assessments), (SELECT count(*) FROM pupils)",
                 {Int(user_id)}),
      "erasing a teacher");
  Erased erased;
  // The pointers follow the order of the counts in the SELECT: column 0 is users, column 5 the
  // pupils of assessments. A new count has to be added to the SELECT, to this array and to the
  // loop's limit of 6 together.
  std::int64_t* counts[] = {&erased.users,     &erased.classes,     &erased.students,
                            &erased.templates, &erased.assessments, &erased.assessment_pupils};
  for (int column = 0; column < 6; ++column) {
    ASSIGN_OR_RETURN(*counts[column], rows.Int64(0, column), "erasing a teacher");
  }
  return erased;
}

Statement SetStageByUserID(std::int64_t chatID, std::string_view value) {
  return {"UPDATE users SET stage = $1 WHERE user_id = $2",
          {Text(value), Int(chatID)},
          "setting the stage"};
}

}  // namespace db
