#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/pool.h"
#include "models/records.h"

// Classes and their students. Every statement is scoped by the owner's user
// key, so an identifier of another user's row behaves like one that does not
// exist. Errors of the client come back unchanged.
namespace db {

// The user's classes in ascending id order; empty when there are none.
common::Result<std::vector<models::Class>> GetClassesByUserID(Pool& pool, std::int64_t chatID);
// The new class's id.
common::Result<std::int64_t> AddClass(Pool& pool, std::int64_t chatID, const std::string& className,
                                      std::int64_t grade);
// Whether a class of this user was removed (its students go with it).
common::Result<bool> RemoveClass(Pool& pool, std::int64_t chatID, std::int64_t classID);
// The zero record, and no error, when the user has no class with that id.
common::Result<models::Class> GetClassByUserID(Pool& pool, std::int64_t chatID, std::int64_t id);

// Uses Name, ClassID and UserID; the new student's id. Fails in the store when
// the class does not belong to UserID.
common::Result<std::int64_t> AddStudentToUser(Pool& pool, const models::Student& student);
// The students of one class of one user in ascending id order, with ClassID
// and UserID taken from the arguments and empty Points while none are stored.
common::Result<std::vector<models::Student>> GetStudentsByClassID(Pool& pool, std::int64_t classID,
                                                                  std::int64_t userID);
// Whether the student was removed.
common::Result<bool> RemoveStudentByClassID(Pool& pool, std::int64_t chatID, std::int64_t classID,
                                            std::int64_t studentID);
// Stores Points for the student named by UserID, ClassID and ID; the student's
// name, or NoRowError() when no such student exists (nothing is written).
common::Result<std::string> InsertPointsToStudent(Pool& pool, const models::Student& student);

}  // namespace db
