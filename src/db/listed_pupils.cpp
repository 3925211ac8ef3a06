/*
 * Stores at most one list of names per user in listed_pupils, reads it back and deletes it. The
 * names travel as a JSON array of strings, encoded in PutListedPupils and decoded in ReadListed.
 */
#include "db/listed_pupils.h"

#include "common/json.h"
#include "db/read_access.h"

namespace db {
namespace {

constexpr char kReading[] = "reading the names of a class list that wait for a press";

common::Result<ListedPupils> ReadListed(const Rows& rows, int row) {
  ListedPupils listed;
  ASSIGN_OR_RETURN(listed.ID, rows.Int64(row, 0));
  ASSIGN_OR_RETURN(listed.ClassID, rows.Int64(row, 1));
  // Json gives an empty text for NULL instead of an error, so it is the decoder that judges the
  // value; its complaint is then put behind the column's name.
  auto names = common::json::DecodeStringArray(rows.Json(row, 2));
  if (!names) return common::Fail(rows.ColumnError(2, "holds " + names.error().text));
  listed.Names = std::move(*names);
  return listed;
}

}  // namespace

Query<std::optional<ListedPupils>> QueryListedPupils(std::int64_t userID) {
  return ReadAccess::MakeQuery<std::optional<ListedPupils>>(
      "listed_pupils", "SELECT id, class_id, names FROM listed_pupils WHERE user_id = $1",
      {Int(userID)}, kReading, ReadFirst<ListedPupils, ReadListed>);
}

common::Result<std::optional<ListedPupils>> GetListedPupils(Reader reader, std::int64_t userID) {
  return Read(reader, QueryListedPupils(userID));
}

// The conflict on user_id turns a second insert into an update of all other columns. Setting
// created_at again makes the row's age count from the newest list, not from the first.
Statement PutListedPupils(std::int64_t userID, const ListedPupils& listed) {
  return {
      "INSERT INTO listed_pupils (user_id, id, class_id, names) VALUES ($1, $2, $3, $4) "
      "ON CONFLICT (user_id) DO UPDATE SET id = EXCLUDED.id, class_id = EXCLUDED.class_id, "
      "names = EXCLUDED.names, created_at = now()",
      {Int(userID), Int(listed.ID), Int(listed.ClassID),
       Json(common::json::EncodeStringArray(listed.Names))},
      "keeping the names of a class list"};
}

Statement DropListedPupils(std::int64_t userID) {
  return {"DELETE FROM listed_pupils WHERE user_id = $1",
          {Int(userID)},
          "dropping the names of a class list"};
}

}  // namespace db
