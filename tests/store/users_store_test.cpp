#include <gtest/gtest.h>

#include <cstdlib>

#include "db/pool.h"
#include "db/updates.h"
#include "db/users.h"
#include "support/database_required.h"
#include "support/store_test.h"

namespace {

using UsersStore = testsupport::StoreTest;

TEST_F(UsersStore, ANewUserStartsInMain) {
  const std::int64_t user = 9'000'000'000;  // needs more than 32 bits
  EXPECT_FALSE(*db::UserExistsByUserID(pool(), user));
  auto id = db::InsertUser(pool(), user);
  ASSERT_TRUE(id.has_value()) << id.error().text;
  EXPECT_GT(*id, 0);
  EXPECT_TRUE(*db::UserExistsByUserID(pool(), user));
  EXPECT_EQ(*db::GetStageByUserID(pool(), user), "main");
  EXPECT_FALSE(*db::UserExistsByUserID(pool(), user + (std::int64_t{1} << 32)));
}

TEST_F(UsersStore, StagesComeBackExactlyAsStored) {
  ASSERT_TRUE(db::InsertUser(pool(), 7).has_value());
  for (std::string stage :
       {"AddScoresToStudentTemplate_12_+05_2_24", "add students to class 3",
        "Template_Usage_Enter_Class_ID 9", "  'quoted'; DROP TABLE users; -- ", ""}) {
    SCOPED_TRACE(stage);
    auto written = db::SetStageByUserID(pool(), 7, stage);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(*written);
    EXPECT_EQ(*db::GetStageByUserID(pool(), 7), stage);
  }
}

TEST_F(UsersStore, AUserWithoutARowIsNeitherReadNorWritten) {
  auto written = db::SetStageByUserID(pool(), 404, "main");
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(*written);
  EXPECT_EQ(Scalar("SELECT count(*) FROM users"), "0");

  auto stage = db::GetStageByUserID(pool(), 404);
  ASSERT_FALSE(stage.has_value());
  EXPECT_EQ(stage.error().kind, common::ErrorKind::kNoRow);
}

TEST_F(UsersStore, ASecondInsertForTheSameUserFailsAndLeavesOneRow) {
  ASSERT_TRUE(db::InsertUser(pool(), 5).has_value());
  auto again = db::InsertUser(pool(), 5);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, common::ErrorKind::kDatabase);
  EXPECT_EQ(again.error().sqlstate, "23505");
  EXPECT_EQ(Scalar("SELECT count(*) FROM users"), "1");
}

TEST_F(UsersStore, ManyMoreStatementsThanConnectionsAllSucceed) {
  ASSERT_TRUE(db::InsertUser(pool(), 1).has_value());
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(db::GetStageByUserID(pool(), 1).has_value());
  EXPECT_LE(pool().idle_connections(), 4u);
}

TEST(Pool, CreatingNeedsNoServerAndTheFirstStatementReportsIt) {
  auto pool = db::Pool::Create("host=127.0.0.1 port=1 connect_timeout=2 user=nobody dbname=none");
  ASSERT_TRUE(pool.has_value());
  auto rows = (*pool)->Query("SELECT 1", {});
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().kind, common::ErrorKind::kDatabase);
  EXPECT_FALSE(rows.error().text.empty());
}

TEST(Pool, RejectsAMalformedConnectionStringWithoutContactingAServer) {
  for (const char* bad : {"postgresql://[::1", "nonsense words here", "sslmode",
                          "host=x bogus_option=1", "postgres://u@h/db?unknown=1"}) {
    SCOPED_TRACE(bad);
    auto pool = db::Pool::Create(bad);
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error().kind, common::ErrorKind::kInvalid);
    EXPECT_FALSE(pool.error().text.empty());
  }
  EXPECT_TRUE(db::Pool::Create("").has_value());  // libpq's defaults
  EXPECT_TRUE(db::Pool::Create("postgresql://user@localhost:5432/db").has_value());
}

TEST(Pool, ABrokenConnectionIsNotReused) {
  const char* url = std::getenv("TEST_DATABASE_URL");
  if (!url) MARKBOT_SKIP_OR_FAIL_WITHOUT_DATABASE("TEST_DATABASE_URL is not set");
  auto pool = *db::Pool::Create(url);
  // Broken during its statement: that statement fails, the next gets a new connection.
  EXPECT_FALSE(pool->Query("SELECT pg_terminate_backend(pg_backend_pid())", {}).has_value());
  EXPECT_TRUE(pool->Query("SELECT 1", {}).has_value());
  EXPECT_EQ(pool->idle_connections(), 1u);
}

using TakenUpdates = testsupport::StoreTest;

constexpr std::int64_t kBot = 5'000'000'001;
constexpr std::int64_t kOtherBot = 6'000'000'002;

TEST_F(TakenUpdates, TheLastRecordedUpdateIsReadBackUntilItIsADayOld) {
  EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), std::nullopt);
  // Far past 32 bits, and a lower number after a higher one: Telegram may
  // start numbering afresh, and the last record is what counts.
  for (std::int64_t id : {std::int64_t{700000001}, std::int64_t{9'000'000'005}, std::int64_t{42}}) {
    ASSERT_TRUE(db::RecordTakenUpdate(pool(), kBot, id).has_value());
    EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), id);
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM taken_updates"), "1");

  ASSERT_TRUE(database().Query("UPDATE taken_updates SET taken_at = now() - interval '25 hours'"));
  EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), std::nullopt);
}

TEST_F(TakenUpdates, EachBotReadsAndWritesOnlyItsOwnRecord) {
  ASSERT_TRUE(db::RecordTakenUpdate(pool(), kOtherBot, 9'000'000'000).has_value());
  EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), std::nullopt);
  ASSERT_TRUE(db::RecordTakenUpdate(pool(), kBot, 700000001).has_value());
  EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), 700000001);
  EXPECT_EQ(db::GetLastTakenUpdate(pool(), kOtherBot).value(), 9'000'000'000);
  EXPECT_EQ(Scalar("SELECT count(*) FROM taken_updates"), "2");
}

TEST(Pool, AConnectionTheServerClosedWhileIdleIsDroppedBeforeUse) {
  const char* url = std::getenv("TEST_DATABASE_URL");
  if (!url) MARKBOT_SKIP_OR_FAIL_WITHOUT_DATABASE("TEST_DATABASE_URL is not set");
  auto pool = *db::Pool::Create(url);
  auto pid = pool->Query("SELECT pg_backend_pid()", {});
  ASSERT_TRUE(pid.has_value());
  auto other = *db::Pool::Create(url);
  // As a server restart does to every idle connection.
  ASSERT_TRUE(other->Query("SELECT pg_terminate_backend($1, 10000)", {db::Int(*pid->Int64(0, 0))})
                  .has_value());
  EXPECT_TRUE(pool->Query("SELECT 1", {}).has_value());
}

TEST(TextArrays, RoundTripThroughTheServer) {
  const char* url = std::getenv("TEST_DATABASE_URL");
  if (!url) MARKBOT_SKIP_OR_FAIL_WITHOUT_DATABASE("TEST_DATABASE_URL is not set");
  auto pool = *db::Pool::Create(url);
  std::vector<std::string> items = {"7",           "",     "a,b", "{x}", "say \"hi\"",
                                    "back\\slash", "NULL", " sp "};
  auto rows = pool->Query("SELECT $1::text[]", {db::TextArray(items)});
  ASSERT_TRUE(rows.has_value()) << rows.error().text;
  EXPECT_EQ(*rows->TextArray(0, 0), items);
}

}  // namespace
