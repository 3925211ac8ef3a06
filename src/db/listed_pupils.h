#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/query.h"
#include "db/reader.h"
#include "db/statement.h"

// The names a class-list file gave, waiting for the teacher's "Add": at most
// one list per teacher, scoped by the owner like every other row.
namespace db {

struct ListedPupils {
  std::int64_t ID = 0;  // the update that carried the file
  std::int64_t ClassID = 0;
  std::vector<std::string> Names{};
  bool operator==(const ListedPupils&) const = default;
};

// The teacher's list; nothing when none waits.
Query<std::optional<ListedPupils>> QueryListedPupils(std::int64_t userID);
common::Result<std::optional<ListedPupils>> GetListedPupils(Reader reader, std::int64_t userID);
// Keeps the list to wait, replacing any that waited before.
Statement PutListedPupils(std::int64_t userID, const ListedPupils& listed);
Statement DropListedPupils(std::int64_t userID);

}  // namespace db
