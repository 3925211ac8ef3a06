/*
 * Resets the test database before a test and reads single values back for its checks. SetUp
 * creates the pool only after the reset, and a failed ASSERT leaves SetUp at once, so each step
 * can count on the ones before it.
 */
#include "support/store_test.h"

#include <cstdlib>

#include "support/database_required.h"

namespace testsupport {

std::string StoreTest::url() {
  const char* url = std::getenv("TEST_DATABASE_URL");
  return url ? url : "";
}

void StoreTest::SetUp() {
  if (url().empty()) MARKBOT_SKIP_OR_FAIL_WITHOUT_DATABASE("TEST_DATABASE_URL is not set");
  auto database = TestDatabase::Connect(url());
  ASSERT_TRUE(database) << database.error().text;
  database_ = std::move(*database);
  ASSERT_TRUE(database_->Reset());
  auto pool = db::Pool::Create(url());
  ASSERT_TRUE(pool) << pool.error().text;
  pool_ = std::move(*pool);
}

std::string StoreTest::Scalar(const std::string& sql) {
  auto rows = database_->Query(sql);
  // Exactly one row is required, but only its first column is read.
  if (!rows || rows->size() != 1 || rows->front().empty()) {
    ADD_FAILURE() << (rows ? "not one value" : rows.error().text) << " in: " << sql;
    return {};
  }
  return rows->front().front().value_or("NULL");
}

}  // namespace testsupport
