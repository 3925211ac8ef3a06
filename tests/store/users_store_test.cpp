// The users' rows, the record of the last update and the pool itself,
// against a real PostgreSQL ($TEST_DATABASE_URL).

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"
#include "db/updates.h"
#include "db/users.h"
#include "support/database_required.h"
#include "support/store_test.h"

namespace {

// The suites Transactions, TakenUpdates and Erasing are aliases of this fixture, so a change to it
// or to its helpers reaches their tests as well.
class UsersStore : public testsupport::StoreTest {
 protected:
  // How many rows a write touched; a failure is a test failure.
  std::int64_t MustApply(const db::Statement& statement) {
    auto rows = pool().Query(statement);
    EXPECT_TRUE(rows) << rows.error().Logged();
    // No real row count equals -1, so a failed statement cannot satisfy a caller that expects 0
    // rows.
    return rows ? rows->affected() : -1;
  }

  std::optional<models::User> MustRead(std::int64_t user) {
    auto read = db::GetUserByUserID(pool(), user);
    EXPECT_TRUE(read) << read.error().Logged();
    // The read has two levels: the result fails when the database does, and the optional inside it
    // is empty when the user has no row. A failure is flattened to nullopt here, after EXPECT_TRUE
    // has recorded it.
    return read.value_or(std::nullopt);
  }
};

TEST_F(UsersStore, ANewUserStartsInMainAndOnlyThatUserIsFound) {
  const std::int64_t user = 9'000'000'000;  // needs more than 32 bits
  EXPECT_EQ(MustRead(user), std::nullopt);
  EXPECT_EQ(MustApply(db::InsertUser(user)), 1);
  EXPECT_EQ(MustRead(user), models::User{"main"});
  EXPECT_EQ(*db::GetStageByUserID(pool(), user), "main");
  // These two IDs share their low 32 bits with the stored one: adding 2^32 leaves those bits as
  // they are, and masking 9000000000 leaves 410065408. A read that compared just the low 32 bits
  // would find the row under both.
  EXPECT_EQ(MustRead(user + (std::int64_t{1} << 32)), std::nullopt);
  EXPECT_EQ(MustRead(user & 0xFFFFFFFF), std::nullopt);
}

TEST_F(UsersStore, StagesComeBackExactlyAsStored) {
  ASSERT_EQ(MustApply(db::InsertUser(7)), 1);
  // Stages are free text to the store: blanks at the edges, quotes and SQL must come back
  // unchanged, so the value must not be read as part of the statement. The empty stage is a value
  // too and differs from having no row.
  for (std::string stage :
       {"AddScoresToStudentTemplate_12_+05_2_24", "add students to class 3",
        "Template_Usage_Enter_Class_ID 9", "  'quoted'; DROP TABLE users; -- ", ""}) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(MustApply(db::SetStageByUserID(7, stage)), 1);
    EXPECT_EQ(MustRead(7), models::User{stage});
    EXPECT_EQ(*db::GetStageByUserID(pool(), 7), stage);
  }
}

TEST_F(UsersStore, ATeachersNameIsKeptAtRegistrationAndWhenItChanges) {
  ASSERT_EQ(MustApply(db::InsertUser(7, "ru", "Айгүл Сәрсенова")), 1);
  EXPECT_EQ(MustRead(7), (models::User{"main", "ru", "Айгүл Сәрсенова"}));
  EXPECT_EQ(MustApply(db::SetNameByUserID(7, "Aigul O'Brien; --")), 1);
  EXPECT_EQ(MustRead(7)->Name, "Aigul O'Brien; --");
  EXPECT_EQ(MustApply(db::SetNameByUserID(8, "Nobody")), 0);
  // Registered before names were kept: none yet.
  ASSERT_EQ(MustApply(db::InsertUser(9)), 1);
  EXPECT_EQ(MustRead(9)->Name, "");
}

TEST_F(UsersStore, AUserWithoutARowIsNeitherReadNorWritten) {
  EXPECT_EQ(MustApply(db::SetStageByUserID(404, "main")), 0);
  EXPECT_EQ(Scalar("SELECT count(*) FROM users"), "0");

  // The two reads report a missing user differently: GetUserByUserID succeeds with nullopt, as
  // MustRead shows in the first test, while GetStageByUserID fails with kNoRow.
  auto stage = db::GetStageByUserID(pool(), 404);
  ASSERT_FALSE(stage.has_value());
  EXPECT_EQ(stage.error().kind, common::ErrorKind::kNoRow);
}

TEST_F(UsersStore, ASecondInsertForTheSameUserFailsAndLeavesOneRow) {
  ASSERT_EQ(MustApply(db::InsertUser(5)), 1);
  auto again = pool().Query(db::InsertUser(5));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, common::ErrorKind::kDatabase);
  EXPECT_EQ(again.error().sqlstate, "23505");
  EXPECT_EQ(again.error().context, "registering a user");
  EXPECT_FALSE(again.error().connection_lost);
  EXPECT_EQ(Scalar("SELECT count(*) FROM users"), "1");
}

TEST_F(UsersStore, ManyMoreStatementsThanConnectionsAllSucceed) {
  ASSERT_EQ(MustApply(db::InsertUser(1)), 1);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(db::GetStageByUserID(pool(), 1).has_value());
  EXPECT_LE(pool().idle_connections(), 4u);
}

constexpr std::int64_t kBot = 5'000'000'001;
constexpr std::int64_t kOtherBot = 6'000'000'002;

using Transactions = UsersStore;

TEST_F(Transactions, ApplyEveryStatementInOrderWithEitherCommit) {
  for (db::Commit commit : {db::Commit::kDurable, db::Commit::kQuick}) {
    // The number serves as the user and as the update ID, so the second pass registers a new user
    // and replaces the recorded update 1 with 2.
    std::int64_t user = commit == db::Commit::kDurable ? 1 : 2;
    SCOPED_TRACE(user);
    // The stage is set on the row the same transaction inserted.
    auto done = pool().Transaction({db::InsertUser(user), db::SetStageByUserID(user, "add_class"),
                                    db::RecordTakenUpdate(kBot, user)},
                                   commit);
    ASSERT_TRUE(done) << done.error().Logged();
    // The stage add_class proves the order: set before the insert, it would have matched no row
    // and the user would still be in main.
    EXPECT_EQ(MustRead(user), models::User{"add_class"});
    EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), user);
  }
}

TEST_F(Transactions, AFailingStatementLeavesNothingAppliedAndIsNamedInTheError) {
  ASSERT_EQ(MustApply(db::InsertUser(1)), 1);
  // In the first case user 1 already exists, so the insert fails after the stage was set; in the
  // second the division fails after both writes were done. The expected context and sqlstate
  // belong to the failing statement, not to the transaction's first.
  struct Case {
    const char* what;
    std::vector<db::Statement> statements;
    const char* context;
    const char* sqlstate;
  } cases[] = {
      {"in the middle",
       {db::SetStageByUserID(1, "add_class"), db::InsertUser(1), db::RecordTakenUpdate(kBot, 7)},
       "registering a user",
       "23505"},  // unique_violation
      {"at the end",
       {db::RecordTakenUpdate(kBot, 7),
        db::SetStageByUserID(1, "add_class"),
        {"SELECT 1/0", {}, "dividing by zero"}},
       "dividing by zero",
       "22012"},  // division_by_zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto done = pool().Transaction(c.statements, db::Commit::kDurable);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, common::ErrorKind::kDatabase);
    EXPECT_EQ(done.error().context, c.context);
    EXPECT_EQ(done.error().sqlstate, c.sqlstate);
    EXPECT_FALSE(done.error().connection_lost);
    // The stage main and the empty record below show that writes made before the failure were
    // undone, not just that later ones were skipped. The cases share the row, so the next one
    // relies on finding it in main.
    EXPECT_EQ(MustRead(1), models::User{"main"});
    EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), std::nullopt);
    // The connection went back to the pool rolled back, ready for the next statement.
    EXPECT_EQ(MustApply(db::SetStageByUserID(1, "main")), 1);
  }
}

TEST_F(Transactions, AnUnreachableServerIsAConnectionLost) {
  auto unreachable = db::Pool::Create("host=127.0.0.1 port=1 connect_timeout=2");
  ASSERT_TRUE(unreachable) << unreachable.error().text;
  auto done = (*unreachable)->Transaction({db::InsertUser(1)}, db::Commit::kDurable);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, common::ErrorKind::kDatabase);
  EXPECT_TRUE(done.error().connection_lost);
}

TEST(Pool, CreatingNeedsNoServerAndTheFirstStatementReportsIt) {
  auto pool = db::Pool::Create("host=127.0.0.1 port=1 connect_timeout=2 user=nobody dbname=none");
  ASSERT_TRUE(pool.has_value());
  // Creating the pool checks no more than the connection string; the connection is opened for the
  // first statement, so this is where an unreachable server shows.
  auto rows = (*pool)->Query("SELECT 1", {});
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().kind, common::ErrorKind::kDatabase);
  EXPECT_FALSE(rows.error().text.empty());
}

TEST(Pool, RejectsAMalformedConnectionStringWithoutContactingAServer) {
  // In turn: an unclosed IPv6 bracket, words without an equals sign, a keyword without a value,
  // and two unknown options. They are refused with kInvalid while the string is parsed, so a bad
  // setting can be told from a server that does not answer, which gives kDatabase.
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
  // The one idle connection is the new one, handed back after SELECT 1; two would mean that the
  // broken one had been kept.
  EXPECT_EQ(pool->idle_connections(), 1u);
}

using TakenUpdates = UsersStore;

TEST_F(TakenUpdates, TheLastRecordedUpdateIsReadBackUntilItIsADayOld) {
  EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), std::nullopt);
  // Far past 32 bits, and a lower number after a higher one: Telegram may
  // start numbering afresh, and the last record is what counts.
  for (std::int64_t id : {std::int64_t{700000001}, std::int64_t{9'000'000'005}, std::int64_t{42}}) {
    ASSERT_TRUE(pool().Query(db::RecordTakenUpdate(kBot, id)).has_value());
    EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), id);
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM taken_updates"), "1");

  // Ages the row by 25 hours, an hour past the limit of a day, without waiting. The row stays in
  // the table but must read as no record.
  ASSERT_TRUE(database().Query("UPDATE taken_updates SET taken_at = now() - interval '25 hours'"));
  EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), std::nullopt);
}

TEST_F(TakenUpdates, EachBotReadsAndWritesOnlyItsOwnRecord) {
  // The other bot's record goes in first, so a read that ignored the bot ID would return
  // 9000000000 where none is expected.
  ASSERT_TRUE(pool().Query(db::RecordTakenUpdate(kOtherBot, 9'000'000'000)).has_value());
  EXPECT_EQ(db::GetLastTakenUpdate(pool(), kBot).value(), std::nullopt);
  ASSERT_TRUE(pool().Query(db::RecordTakenUpdate(kBot, 700000001)).has_value());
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
  // The termination waits up to 10000 milliseconds for the process to go, so the connection is
  // closed by now. Unlike a loss in the middle of a statement, this one must not reach the caller:
  // the pool has to notice it and connect again.
  EXPECT_TRUE(pool->Query("SELECT 1", {}).has_value());
}

TEST(TextArrays, RoundTripThroughTheServer) {
  const char* url = std::getenv("TEST_DATABASE_URL");
  if (!url) MARKBOT_SKIP_OR_FAIL_WITHOUT_DATABASE("TEST_DATABASE_URL is not set");
  auto pool = *db::Pool::Create(url);
  std::vector<std::string> items = {"7",           "",     "a,b", "{x}", "say \"hi\"",
                                    "back\\slash", "NULL", " sp "};
  // The cast makes the server parse the array literal and print it again, so writing and reading
  // are both checked against PostgreSQL's own quoting rules.
  auto rows = pool->Query("SELECT $1::text[]", {db::TextArray(items)});
  ASSERT_TRUE(rows.has_value()) << rows.error().text;
  EXPECT_EQ(*rows->TextArray(0, 0), items);
}

}  // namespace

namespace {

using Erasing = UsersStore;

TEST_F(Erasing, RemovesEveryRowOfOneTeacherCountedPerTableAndNothingOfAnother) {
  // Two teachers with the same kinds of rows; the second must keep all of hers.
  for (std::int64_t user : {42, 43}) {
    std::string id = std::to_string(user);
    // Several statements in one text cannot take parameters, so the ID is joined in; it comes from
    // the two integers of the loop. Each teacher gets two classes, three students in 7A, one
    // assessment with three pupils, and one row in each of the other tables.
    ASSERT_TRUE(database().Execute(
        "INSERT INTO users (user_id) VALUES (" + id +
        ");"
        "INSERT INTO classes (name, grade, user_id) VALUES ('7A', 7, " +
        id + "), ('8B', 8, " + id +
        ");"
        "INSERT INTO students (name, class_id, user_id) SELECT n, c.id, c.user_id FROM classes c,"
        " unnest(ARRAY['Ann', 'Bob', 'Cy']) n WHERE c.user_id = " +
        id +
        " AND c.name = '7A';"
        "INSERT INTO templates (name, user_id, header) VALUES ('Test', " +
        id +
        ", '{7,2,CHSB}');"
        "INSERT INTO assessments (user_id, class_id, class_name) SELECT user_id, id, name"
        " FROM classes WHERE user_id = " +
        id +
        " AND name = '7A';"
        "INSERT INTO assessment_pupils (assessment_id, user_id, position, name)"
        " SELECT a.id, a.user_id, p, 'Pupil ' || p FROM assessments a, generate_series(1, 3) p"
        " WHERE a.user_id = " +
        id +
        ";"
        "INSERT INTO waiting_points (user_id, id, assessment_id, entries)"
        " SELECT user_id, 7, id, '[[0, [1, 2]]]' FROM assessments WHERE user_id = " +
        id +
        ";"
        "INSERT INTO sheet_jobs (bot_id, user_id, language, job) VALUES (1, " +
        id +
        ", 'en', '{}');"
        "INSERT INTO listed_pupils (user_id, id, class_id, names) SELECT user_id, 9, id,"
        " '[\"Ахметова Айгерим\"]' FROM classes WHERE user_id = " +
        id + " AND name = '7A'"));
  }
  auto kept = testsupport::TableRows(database(), 43);
  auto count_43 = [&](const char* table) {
    return Scalar(std::string("SELECT count(*) FROM ") + table + " WHERE user_id = 43");
  };
  std::string kept_pupils = count_43("assessment_pupils");

  auto erased = db::EraseUser(pool(), 42);
  ASSERT_TRUE(erased.has_value()) << erased.error().Logged();
  // The counts follow from the rows above: both classes, the three students of 7A and the three
  // pupils of the one assessment. The tables waiting_points, sheet_jobs and listed_pupils are not
  // named in the counts, yet the loop below expects them to be empty too.
  EXPECT_EQ(*erased, (db::Erased{.users = 1,
                                 .classes = 2,
                                 .students = 3,
                                 .templates = 1,
                                 .assessments = 1,
                                 .assessment_pupils = 3}));
  for (const char* table : {"users", "classes", "students", "templates", "assessments",
                            "assessment_pupils", "waiting_points", "sheet_jobs", "listed_pupils"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Scalar(std::string("SELECT count(*) FROM ") + table + " WHERE user_id = 42"), "0");
  }
  EXPECT_EQ(testsupport::TableRows(database(), 43), kept);
  EXPECT_EQ(count_43("assessment_pupils"), kept_pupils);

  // Erasing a user who has no rows left is a success with a total of 0, so a caller can repeat the
  // erasure without getting an error.
  auto again = db::EraseUser(pool(), 42);
  ASSERT_TRUE(again.has_value()) << again.error().Logged();
  EXPECT_EQ(again->total(), 0);
}

}  // namespace
