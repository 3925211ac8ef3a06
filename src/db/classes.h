#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/query.h"
#include "db/reader.h"
#include "db/statement.h"
#include "models/records.h"

// Classes and their students. Every statement is scoped by the owner's user
// key, so an identifier of another user's row behaves like one that does not
// exist. Reads run at once; writes are statements for the executor to apply.
namespace db {

// The user's classes in ascending id order; empty when there are none.
Query<std::vector<models::Class>> QueryClasses(std::int64_t chatID);
common::Result<std::vector<models::Class>> GetClassesByUserID(Reader reader, std::int64_t chatID);
// The zero record, and no error, when the user has no class with that id.
Query<models::Class> QueryClass(std::int64_t chatID, std::int64_t id);
common::Result<models::Class> GetClassByUserID(Reader reader, std::int64_t chatID, std::int64_t id);
// The students of one class of one user in ascending id order, with ClassID
// and UserID taken from the arguments and no Points while none are stored.
Query<std::vector<models::Student>> QueryStudents(std::int64_t classID, std::int64_t userID);
common::Result<std::vector<models::Student>> GetStudentsByClassID(Reader reader,
                                                                  std::int64_t classID,
                                                                  std::int64_t userID);

// Returns the new class's id.
Statement AddClass(std::int64_t chatID, std::string_view className, std::int64_t grade);
// The class's students go with it.
Statement RemoveClass(std::int64_t chatID, std::int64_t classID);
// Returns the new student's id. Fails in the store when the class does not
// belong to the user.
Statement AddStudentToUser(std::int64_t userID, std::int64_t classID, std::string_view name);
Statement RemoveStudentByClassID(std::int64_t chatID, std::int64_t classID, std::int64_t studentID);

// Editing a class. Kept assessments hold their own copies of the names, so
// none of these reaches them.
Statement RenameStudent(std::int64_t chatID, std::int64_t classID, std::int64_t studentID,
                        std::string_view name);
// Fails in the store when the class to go to is not the user's.
Statement MoveStudent(std::int64_t chatID, std::int64_t fromClassID, std::int64_t studentID,
                      std::int64_t toClassID);
// The class's grade and name as of its next school year; only while its
// grade is still the one it was shown with.
Statement SetClassGrade(std::int64_t chatID, std::int64_t classID, std::int64_t shownGrade,
                        std::int64_t grade, std::string_view name);

}  // namespace db
