/*
 * Builds the SQL that reads and changes classes and their students, and turns the returned rows
 * into records. A read is a Query that joins the SQL and its bound values with a row reader; the
 * Get functions build that same Query and hand it to Read with the caller's Reader. A write only
 * returns a Statement, so nothing changes in the database until the caller has it run. Row readers
 * take columns by position, so a SELECT list and its reader have to change together.
 */
#include "db/classes.h"

#include "db/read_access.h"

namespace db {
namespace {

// A class row is read by this column list, in this order.
#define MARKBOT_CLASS_COLUMNS "id, name, grade, user_id"

// The positions 0 to 3 follow MARKBOT_CLASS_COLUMNS. A NULL in one of these columns, or a number
// that does not parse, fails the whole read instead of leaving a field at its default.
common::Result<models::Class> ReadClass(const Rows& rows, int row) {
  models::Class record;
  ASSIGN_OR_RETURN(record.ID, rows.Int64(row, 0));
  ASSIGN_OR_RETURN(record.Name, rows.Text(row, 1));
  ASSIGN_OR_RETURN(record.Grade, rows.Int64(row, 2));
  ASSIGN_OR_RETURN(record.UserID, rows.Int64(row, 3));
  return record;
}

// The zero record when there is no row.
common::Result<models::Class> ReadOneClass(const Rows& rows, const Given&) {
  // A missing class is a success here, so callers have to look at the record itself to tell it
  // from a found one.
  if (rows.size() == 0) return models::Class{};
  return ReadClass(rows, 0);
}

// The students' rows, their class and teacher given as the query binds them.
common::Result<std::vector<models::Student>> ReadStudents(const Rows& rows, const Given& given) {
  std::vector<models::Student> students;
  students.reserve(static_cast<std::size_t>(rows.size()));
  for (int row = 0; row < rows.size(); ++row) {
    models::Student student;
    ASSIGN_OR_RETURN(student.ID, rows.Int64(row, 0));
    ASSIGN_OR_RETURN(student.Name, rows.Text(row, 1));
    // A NULL in points leaves Points unset and the read goes on, while a NULL id or name fails the
    // whole list.
    ASSIGN_OR_RETURN(student.Points, rows.JsonInts(row, 2));
    // The positions in given follow the last argument of QueryStudents, {classID, userID}. Both
    // are plain integers, so a swap there would compile and mix up the two ids.
    student.ClassID = given[0];
    student.UserID = given[1];
    students.push_back(std::move(student));
  }
  return students;
}

}  // namespace

Query<std::vector<models::Class>> QueryClasses(std::int64_t chatID) {
  return ReadAccess::MakeQuery<std::vector<models::Class>>(
      "classes", "SELECT " MARKBOT_CLASS_COLUMNS " FROM classes WHERE user_id = $1 ORDER BY id",
      {Int(chatID)}, "reading the classes", ReadEach<models::Class, ReadClass>);
}

Query<models::Class> QueryClass(std::int64_t chatID, std::int64_t id) {
  return ReadAccess::MakeQuery<models::Class>(
      "classes", "SELECT " MARKBOT_CLASS_COLUMNS " FROM classes WHERE user_id = $1 AND id = $2",
      {Int(chatID), Int(id)}, "reading a class", ReadOneClass);
}

common::Result<std::vector<models::Class>> GetClassesByUserID(Reader reader, std::int64_t chatID) {
  return Read(reader, QueryClasses(chatID));
}

common::Result<models::Class> GetClassByUserID(Reader reader, std::int64_t chatID,
                                               std::int64_t id) {
  return Read(reader, QueryClass(chatID, id));
}

// The class comes first here and the user second, the reverse of QueryClass; the compiler cannot
// notice arguments passed in the wrong order.
Query<std::vector<models::Student>> QueryStudents(std::int64_t classID, std::int64_t userID) {
  return ReadAccess::MakeQuery<std::vector<models::Student>>(
      "students",
      "SELECT id, name, points FROM students WHERE class_id = $1 AND "
      "user_id = $2 ORDER BY id",
      {Int(classID), Int(userID)}, "reading the students of a class", ReadStudents,
      {classID, userID});
}

common::Result<std::vector<models::Student>> GetStudentsByClassID(Reader reader,
                                                                  std::int64_t classID,
                                                                  std::int64_t userID) {
  return Read(reader, QueryStudents(classID, userID));
}

Statement AddClass(std::int64_t chatID, std::string_view className, std::int64_t grade) {
  return {"INSERT INTO classes (name, grade, user_id) VALUES ($1, $2, $3) RETURNING id",
          {Text(className), Int(grade), Int(chatID)},
          "adding a class"};
}

Statement RemoveClass(std::int64_t chatID, std::int64_t classID) {
  return {"DELETE FROM classes WHERE user_id = $1 AND id = $2",
          {Int(chatID), Int(classID)},
          "removing a class"};
}

Statement AddStudentToUser(std::int64_t userID, std::int64_t classID, std::string_view name) {
  return {"INSERT INTO students (name, class_id, user_id) VALUES ($1, $2, $3) RETURNING id",
          {Text(name), Int(classID), Int(userID)},
          "adding a student"};
}

Statement RemoveStudentByClassID(std::int64_t chatID, std::int64_t classID,
                                 std::int64_t studentID) {
  return {"DELETE FROM students WHERE user_id = $1 AND class_id = $2 AND id = $3",
          {Int(chatID), Int(classID), Int(studentID)},
          "removing a student"};
}

Statement RenameStudent(std::int64_t chatID, std::int64_t classID, std::int64_t studentID,
                        std::string_view name) {
  return {"UPDATE students SET name = $4 WHERE user_id = $1 AND class_id = $2 AND id = $3",
          {Int(chatID), Int(classID), Int(studentID), Text(name)},
          "renaming a student"};
}

// The WHERE names the class the student leaves, so repeating a move does nothing: after student 7
// went from class 3 to class 5, a second run looks for 7 in class 3 and updates no row.
Statement MoveStudent(std::int64_t chatID, std::int64_t fromClassID, std::int64_t studentID,
                      std::int64_t toClassID) {
  return {"UPDATE students SET class_id = $4 WHERE user_id = $1 AND class_id = $2 AND id = $3",
          {Int(chatID), Int(fromClassID), Int(studentID), Int(toClassID)},
          "moving a student to another class"};
}

// The shown grade guards against a repeated request. With shownGrade 5 and grade 6, the first run
// stores 6; a second one finds no row with grade 5 and changes neither grade nor name.
Statement SetClassGrade(std::int64_t chatID, std::int64_t classID, std::int64_t shownGrade,
                        std::int64_t grade, std::string_view name) {
  return {"UPDATE classes SET grade = $4, name = $5 WHERE user_id = $1 AND id = $2 AND grade = $3",
          {Int(chatID), Int(classID), Int(shownGrade), Int(grade), Text(name)},
          "moving a class to its next grade"};
}

}  // namespace db
