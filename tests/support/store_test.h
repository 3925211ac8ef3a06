#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/pool.h"
#include "support/test_database.h"

namespace testsupport {

// The fixture of the store suites: the store under test gets a pool of its
// own on the test database, and rows are prepared and checked through the
// test-database helper, outside that pool. Every test starts with the schema
// applied and every table empty.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;

  db::Pool& pool() { return *pool_; }
  TestDatabase& database() { return *database_; }
  static std::string url();

  // A single value read outside the pool under test ("NULL" for NULL); a
  // failed read is a test failure.
  std::string Scalar(const std::string& sql);

  // A suite may point the store at another pool (another schema, a server
  // that cannot be reached).
  std::shared_ptr<db::Pool> pool_;

 private:
  std::unique_ptr<TestDatabase> database_;
};

}  // namespace testsupport
