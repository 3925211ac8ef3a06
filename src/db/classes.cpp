#include "db/classes.h"

#include <fmt/format.h>

#include "db/pool.h"

namespace db {
namespace {

using common::ErrorKind;
using common::Fail;

// "SELECT *" fills the four fields by position; a table with another column
// count is refused rather than read half-way.
constexpr int kClassColumns = 4;

common::Result<models::Class> ReadClass(const Rows& rows, int row) {
  if (rows.columns() != kClassColumns) {
    return Fail(
        ErrorKind::kDatabase,
        fmt::format("number of field descriptions must equal number of destinations, got {} "
                    "and {}",
                    rows.columns(), kClassColumns));
  }
  models::Class record;
  auto id = rows.Int64(row, 0);
  if (!id) return Fail(id.error());
  auto name = rows.Text(row, 1);
  if (!name) return Fail(name.error());
  auto grade = rows.Int64(row, 2);
  if (!grade) return Fail(grade.error());
  auto user = rows.Int64(row, 3);
  if (!user) return Fail(user.error());
  record.ID = *id;
  record.Name = std::move(*name);
  record.Grade = *grade;
  record.UserID = *user;
  return record;
}

// The id (or another single integer) of the first row a RETURNING statement gave.
common::Result<std::int64_t> ReturnedID(const common::Result<Rows>& rows) {
  if (!rows) return Fail(rows.error());
  if (rows->size() == 0) return Fail(NoRowError());
  return rows->Int64(0, 0);
}

}  // namespace

common::Result<std::vector<models::Class>> GetClassesByUserID(Pool& pool, std::int64_t chatID) {
  auto rows = pool.Query("SELECT * FROM classes WHERE user_id = $1 ORDER BY id", {Int(chatID)});
  if (!rows) return Fail(rows.error());
  std::vector<models::Class> classes;
  classes.reserve(static_cast<std::size_t>(rows->size()));
  for (int row = 0; row < rows->size(); ++row) {
    auto record = ReadClass(*rows, row);
    if (!record) return Fail(record.error());
    classes.push_back(std::move(*record));
  }
  return classes;
}

common::Result<std::int64_t> AddClass(Pool& pool, std::int64_t chatID, const std::string& className,
                                      std::int64_t grade) {
  return ReturnedID(
      pool.Query("INSERT INTO classes (name, grade, user_id) VALUES ($1, $2, $3) RETURNING id",
                 {Text(className), Int(grade), Int(chatID)}));
}

common::Result<bool> RemoveClass(Pool& pool, std::int64_t chatID, std::int64_t classID) {
  auto rows =
      pool.Query("DELETE FROM classes WHERE user_id = $1 AND id = $2", {Int(chatID), Int(classID)});
  if (!rows) return Fail(rows.error());
  return rows->affected() > 0;
}

common::Result<models::Class> GetClassByUserID(Pool& pool, std::int64_t chatID, std::int64_t id) {
  auto rows =
      pool.Query("SELECT * FROM classes WHERE user_id = $1 AND id = $2", {Int(chatID), Int(id)});
  if (!rows) return Fail(rows.error());
  if (rows->size() == 0) return models::Class{};
  return ReadClass(*rows, 0);
}

common::Result<std::int64_t> AddStudentToUser(Pool& pool, const models::Student& student) {
  return ReturnedID(
      pool.Query("INSERT INTO students (name, class_id, user_id) VALUES ($1, $2, $3) RETURNING id",
                 {Text(student.Name), Int(student.ClassID), Int(student.UserID)}));
}

common::Result<std::vector<models::Student>> GetStudentsByClassID(Pool& pool, std::int64_t classID,
                                                                  std::int64_t userID) {
  auto rows = pool.Query(
      "SELECT id, name, points, template_id FROM students WHERE class_id = $1 AND user_id = $2 "
      "ORDER BY id",
      {Int(classID), Int(userID)});
  if (!rows) return Fail(rows.error());
  std::vector<models::Student> students;
  students.reserve(static_cast<std::size_t>(rows->size()));
  for (int row = 0; row < rows->size(); ++row) {
    models::Student student;
    auto id = rows->Int64(row, 0);
    if (!id) return Fail(id.error());
    auto name = rows->Text(row, 1);
    if (!name) return Fail(name.error());
    auto template_id = rows->Int64(row, 3);
    if (!template_id) return Fail(template_id.error());
    student.ID = *id;
    student.Name = std::move(*name);
    student.Points = rows->Json(row, 2);
    student.TemplateID = *template_id;
    student.ClassID = classID;
    student.UserID = userID;
    students.push_back(std::move(student));
  }
  return students;
}

common::Result<bool> RemoveStudentByClassID(Pool& pool, std::int64_t chatID, std::int64_t classID,
                                            std::int64_t studentID) {
  auto rows = pool.Query("DELETE FROM students WHERE user_id = $1 AND class_id = $2 AND id = $3",
                         {Int(chatID), Int(classID), Int(studentID)});
  if (!rows) return Fail(rows.error());
  return rows->affected() > 0;
}

common::Result<std::string> InsertPointsToStudent(Pool& pool, const models::Student& student) {
  auto rows = pool.Query(
      "UPDATE students SET points = $1 WHERE user_id = $2 AND class_id = $3 and id = $4 RETURNING "
      "name",
      {Json(student.Points), Int(student.UserID), Int(student.ClassID), Int(student.ID)});
  if (!rows) return Fail(rows.error());
  if (rows->size() == 0) return Fail(NoRowError());
  return rows->Text(0, 0);
}

}  // namespace db
