#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace testsupport {

// A connection to the test database (libpq), for preparing and checking it.
class TestDatabase {
 public:
  static common::Result<std::unique_ptr<TestDatabase>> Connect(const std::string& url);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Applies the schema the bot applies and empties every table of the current schema but
  // the record of its version and the bots' generations, restarting identities.
  common::Status Reset();

  // Runs several statements at once (no parameters), warnings left out.
  common::Status Execute(const std::string& script);

  // Runs a statement with bound parameters; every row as text (NULL: nothing).
  using Row = std::vector<std::optional<std::string>>;
  common::Result<std::vector<Row>> Query(const std::string& sql,
                                         const std::vector<std::string>& params = {});

  struct Connection;
  explicit TestDatabase(std::unique_ptr<Connection> connection);

 private:
  std::unique_ptr<Connection> connection_;
  std::string url_;
};

// Every row of users, classes, students and templates as "<table> <row as
// text>", each table in ID order; only the rows of user_id when given. A
// failed read is a test failure.
std::vector<std::string> TableRows(TestDatabase& db,
                                   std::optional<std::int64_t> user_id = std::nullopt);

// The points of the pupils of the class's newest assessment, in their order:
// the stored JSON text, "absent", or "" while not assessed; none before the
// class's first assessment. A failed read is a test failure.
std::vector<std::string> AssessmentPoints(TestDatabase& db, std::int64_t class_id);

}  // namespace testsupport
