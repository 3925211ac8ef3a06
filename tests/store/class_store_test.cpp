// The class and student store against a real PostgreSQL ($TEST_DATABASE_URL).

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/classes.h"
#include "db/pool.h"
#include "support/process.h"
#include "support/store_test.h"

namespace {

using models::Class;
using models::Student;

// User keys that need more than 32 bits, as Telegram's do.
constexpr std::int64_t kTeacher = 5'000'000'001;
// Differs from kTeacher only in the last digit, and is likewise too large for 32 bits.
constexpr std::int64_t kOther = 5'000'000'002;

// The same connection parameters with every session's search_path set to schema.
std::string WithSearchPath(const std::string& conninfo, const std::string& schema) {
  // libpq allocates both the message and the options, so each needs its own release: PQfreemem for
  // the message and PQconninfoFree for the options.
  char* error = nullptr;
  // Accepts a connection URI as well as keyword=value pairs. Whatever form comes in, the result is
  // written as keyword=value pairs.
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    // libpq can fail without a message when memory runs out, hence the fallback text. The caller
    // gets its string back unchanged, and the test is marked as failed.
    ADD_FAILURE() << (error ? error : "unparsable connection string");
    PQfreemem(error);
    return conninfo;
  }
  std::string out;
  // The array has no separate length. It ends with an entry whose keyword is null.
  for (PQconninfoOption* option = options; option->keyword; ++option) {
    // Parameters without a value are left to libpq's defaults. An options parameter already
    // present is dropped, because the function writes its own at the end.
    if (!option->val || std::string(option->keyword) == "options") continue;
    std::string value;
    for (const char* c = option->val; *c; ++c) {
      // Inside single quotes a quote or a backslash needs a backslash before it: a password a'b is
      // written as 'a\'b'.
      if (*c == '\'' || *c == '\\') value.push_back('\\');
      value.push_back(*c);
    }
    out += std::string(option->keyword) + "='" + value + "' ";
  }
  PQconninfoFree(options);
  // The schema is inserted without escaping, so it must be a plain name without spaces, quotes or
  // backslashes.
  return out + "options='-csearch_path=" + schema + "'";
}

// Helpers that run a statement or a read and hand back the bare value, recording an error as a
// failure of the test. Calls under test go through pool() and preparations through database(), so
// a test can replace pool_ and still reach the usual database directly.
class ClassStoreTest : public testsupport::StoreTest {
 protected:
  // The id a statement returns; a failure is a test failure.
  std::int64_t MustReturnID(const db::Statement& statement) {
    auto rows = pool().Query(statement);
    EXPECT_TRUE(rows) << rows.error().Logged();
    // EXPECT_TRUE does not leave the function, so the failed result must be caught here before a
    // value is read from it.
    if (!rows) return 0;
    // Reads the first column of the first row, where the statement returns the new ID.
    auto id = rows->Int64(0, 0);
    EXPECT_TRUE(id) << id.error().text;
    return id.value_or(0);
  }

  std::int64_t MustAddClass(std::int64_t user, const std::string& name, std::int64_t grade) {
    return MustReturnID(db::AddClass(user, name, grade));
  }

  std::int64_t MustAddStudent(std::int64_t user, std::int64_t class_id, const std::string& name) {
    return MustReturnID(db::AddStudentToUser(user, class_id, name));
  }

  // Whether a removal took a row; a failure is a test failure.
  bool MustRemove(const db::Statement& statement) {
    auto rows = pool().Query(statement);
    EXPECT_TRUE(rows) << rows.error().Logged();
    // False means that no row was taken, or that the statement failed, in which case the test has
    // already been marked as failed. The test of edits uses this as well, to see whether a row was
    // changed.
    return rows && rows->affected() == 1;
  }

  std::vector<Student> MustListStudents(std::int64_t class_id, std::int64_t user) {
    auto students = db::GetStudentsByClassID(pool(), class_id, user);
    EXPECT_TRUE(students) << students.error().text;
    // Gives an empty list after a failure, so the caller can go on without checking the result
    // again.
    return students.value_or(std::vector<Student>{});
  }
};

TEST_F(ClassStoreTest, ListsOnlyTheUsersClassesInAscendingIdOrder) {
  // Read before any class exists: no classes is an empty list, not an error.
  auto empty = db::GetClassesByUserID(pool(), kTeacher);
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_TRUE(empty->empty());

  // The trailing space here, and the empty name and negative grade further down, must come back
  // exactly as given. The store neither trims nor corrects them.
  std::int64_t first = MustAddClass(kTeacher, "11.01-E1 ", 11);
  // Lies between the teacher's own classes, so the list has to skip a row in the middle.
  MustAddClass(kOther, "Other's", 5);
  std::int64_t second = MustAddClass(kTeacher, "", -3);
  std::int64_t third = MustAddClass(kTeacher, "7B", 7);
  // Rewriting the first row moves it to the end of the heap, so only the
  // ORDER BY keeps it first.
  ASSERT_TRUE(
      database().Query("UPDATE classes SET name = name WHERE id = $1", {std::to_string(first)}));

  auto classes = db::GetClassesByUserID(pool(), kTeacher);
  ASSERT_TRUE(classes) << classes.error().text;
  EXPECT_EQ(*classes, (std::vector<Class>{{first, "11.01-E1 ", 11, kTeacher},
                                          {second, "", -3, kTeacher},
                                          {third, "7B", 7, kTeacher}}));
}

TEST_F(ClassStoreTest, LooksUpOneClassAndGivesTheZeroRecordForAnyOtherId) {
  std::int64_t mine = MustAddClass(kTeacher, "9A", 9);
  std::int64_t theirs = MustAddClass(kOther, "9B", 9);

  auto found = db::GetClassByUserID(pool(), kTeacher, mine);
  ASSERT_TRUE(found) << found.error().text;
  EXPECT_EQ(*found, (Class{mine, "9A", 9, kTeacher}));

  // Another user's class, an ID not in use, zero and a negative number all give the same answer,
  // so a caller cannot tell a foreign class from one that does not exist.
  for (std::int64_t id : {theirs, theirs + 100, std::int64_t{0}, std::int64_t{-1}}) {
    SCOPED_TRACE(id);
    auto missing = db::GetClassByUserID(pool(), kTeacher, id);
    ASSERT_TRUE(missing) << missing.error().text;
    // Not finding a class is a successful read of a default record, so callers have to look at the
    // record and not only at the result.
    EXPECT_EQ(*missing, Class{});
  }
}

TEST_F(ClassStoreTest, RemovesAClassOnceAndNeverAnotherUsersClass) {
  std::int64_t mine = MustAddClass(kTeacher, "9A", 9);
  std::int64_t theirs = MustAddClass(kOther, "9B", 9);

  // The class exists but has another owner, so the statement runs and takes nothing. The count
  // below confirms that both classes are still there.
  EXPECT_FALSE(MustRemove(db::RemoveClass(kTeacher, theirs)));
  EXPECT_EQ(Scalar("SELECT count(*) FROM classes"), "2");

  EXPECT_TRUE(MustRemove(db::RemoveClass(kTeacher, mine)));
  // Removing the same class again is not an error. It only reports that no row was taken.
  EXPECT_FALSE(MustRemove(db::RemoveClass(kTeacher, mine)));
  // With a single row left, the joined list is just that row's ID, which checks the count and the
  // identity together.
  EXPECT_EQ(Scalar("SELECT string_agg(id::text, ',') FROM classes"), std::to_string(theirs));
}

TEST_F(ClassStoreTest, ListsTheStudentsOfOneClassInAscendingIdOrderWithEmptyPointsForNull) {
  std::int64_t class_id = MustAddClass(kTeacher, "9A", 9);
  // A second class of the same teacher, so the list has to be narrowed by class and not only by
  // user.
  std::int64_t neighbour = MustAddClass(kTeacher, "9B", 9);
  std::int64_t anna = MustAddStudent(kTeacher, class_id, "Anna");
  MustAddStudent(kTeacher, neighbour, "Boris");
  // A name of two spaces is kept as it is, neither trimmed nor refused.
  std::int64_t blank = MustAddStudent(kTeacher, class_id, "  ");
  std::int64_t vera = MustAddStudent(kTeacher, class_id, "Vera Ivanova");
  // The points are written by direct SQL in their stored form, a JSON list, so the test covers how
  // the read turns that text into numbers.
  ASSERT_TRUE(database().Query("UPDATE students SET points = '[10,8,5]' WHERE id = $1",
                               {std::to_string(anna)}));

  auto students = MustListStudents(class_id, kTeacher);
  // Ends the test on a wrong count, since the checks further down index the list.
  ASSERT_EQ(students.size(), 3u);
  std::vector<std::int64_t> ids;
  std::vector<std::string> names;
  for (const auto& student : students) {
    ids.push_back(student.ID);
    names.push_back(student.Name);
    EXPECT_EQ(student.ClassID, class_id);
    EXPECT_EQ(student.UserID, kTeacher);
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{anna, blank, vera}));
  EXPECT_EQ(names, (std::vector<std::string>{"Anna", "  ", "Vera Ivanova"}));
  EXPECT_EQ(students[0].Points, (std::vector<std::int64_t>{10, 8, 5}));
  // NULL reads as no points at all, which differs from an empty list of points.
  EXPECT_EQ(students[1].Points, std::nullopt);

  // Neither another user nor an unknown class is an error here. Both give an empty list.
  EXPECT_TRUE(MustListStudents(class_id, kOther).empty());
  EXPECT_TRUE(MustListStudents(class_id + 100, kTeacher).empty());
}

TEST_F(ClassStoreTest, RefusesAStudentForAClassTheUserDoesNotOwn) {
  // The cases use this class and an ID 100 above it, which no class has. The database refuses both
  // for the same reason.
  std::int64_t theirs = MustAddClass(kOther, "9B", 9);
  struct Case {
    const char* what;
    std::int64_t class_id;
  } cases[] = {{"another user's class", theirs}, {"no class at all", theirs + 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs the statement directly instead of through MustAddStudent, which would count the
    // expected refusal as a test failure.
    auto id = pool().Query(db::AddStudentToUser(kTeacher, c.class_id, "Intruder"));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().kind, common::ErrorKind::kDatabase);
    EXPECT_EQ(id.error().sqlstate, "23503");  // foreign_key_violation
    // The context says what was being attempted. It is kept apart from the database's own text and
    // code.
    EXPECT_EQ(id.error().context, "adding a student");
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM students"), "0");
}

TEST_F(ClassStoreTest, RemovingAClassTakesOnlyItsOwnStudents) {
  std::int64_t gone = MustAddClass(kTeacher, "9A", 9);
  std::int64_t kept = MustAddClass(kTeacher, "9B", 9);
  MustAddStudent(kTeacher, gone, "Anna");
  MustAddStudent(kTeacher, gone, "Boris");
  std::int64_t vera = MustAddStudent(kTeacher, kept, "Vera");

  ASSERT_TRUE(MustRemove(db::RemoveClass(kTeacher, gone)));
  // Anna and Boris go with their class, while Vera, in another class of the same teacher, stays as
  // the only ID in the list.
  EXPECT_EQ(Scalar("SELECT string_agg(id::text, ',') FROM students"), std::to_string(vera));
}

TEST_F(ClassStoreTest, RemovesAStudentOnlyByItsUserClassAndId) {
  std::int64_t class_id = MustAddClass(kTeacher, "9A", 9);
  std::int64_t neighbour = MustAddClass(kTeacher, "9B", 9);
  std::int64_t anna = MustAddStudent(kTeacher, class_id, "Anna");

  // The cases run in order on one student. The first three must leave her in place, the fourth
  // removes her, and the fifth finds her gone. left is the number of students expected after each.
  struct Case {
    const char* what;
    std::int64_t user, class_id, student;
    bool removed;
    const char* left;
  } cases[] = {
      {"the right id in another class", kTeacher, neighbour, anna, false, "1"},
      {"another user", kOther, class_id, anna, false, "1"},
      {"an id that does not exist", kTeacher, class_id, anna + 1, false, "1"},
      {"the student itself", kTeacher, class_id, anna, true, "0"},
      {"the same student again", kTeacher, class_id, anna, false, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // User, class and student must all match. Changing any one of the three, as the first three
    // cases do, removes nothing.
    EXPECT_EQ(MustRemove(db::RemoveStudentByClassID(c.user, c.class_id, c.student)), c.removed);
    EXPECT_EQ(Scalar("SELECT count(*) FROM students"), c.left);
  }
}

// Renaming, moving and the next grade touch one row of the user's, and a
// pupil moves only into a class of the same user's.
TEST_F(ClassStoreTest, EditsReachOnlyTheUsersOwnRowsAndAMoveOnlyTheirOwnClass) {
  std::int64_t class_id = MustAddClass(kTeacher, "9A", 9);
  std::int64_t neighbour = MustAddClass(kTeacher, "9B", 9);
  std::int64_t foreign = MustAddClass(kOther, "9C", 9);
  std::int64_t anna = MustAddStudent(kTeacher, class_id, "Anna");
  // Shows the student's name and class beside the name and grade of the first class, whichever
  // class she is in. After the move the line therefore has the neighbour's ID but still 10A and
  // 10.
  auto row = [&] {
    return Scalar(
        "SELECT s.name || '|' || s.class_id || '|' || c.name || '|' || c.grade FROM "
        "students s, classes c WHERE s.id = " +
        std::to_string(anna) + " AND c.id = " + std::to_string(class_id));
  };
  const std::string at_first = "Anna|" + std::to_string(class_id) + "|9A|9";

  // The statements are built here and run one by one in the loop, so the order counts: refused
  // edits first, each leaving the line unchanged, then three edits that add up. The move's
  // expected line therefore includes the rename and the new grade.
  struct Case {
    const char* what;
    db::Statement edit;
    bool changed;
    std::string row;
  } cases[] = {
      {"another user renames", db::RenameStudent(kOther, class_id, anna, "X"), false, at_first},
      {"a rename in another class", db::RenameStudent(kTeacher, neighbour, anna, "X"), false,
       at_first},
      {"another user's next grade", db::SetClassGrade(kOther, class_id, 9, 10, "10A"), false,
       at_first},
      {"a next grade from a grade it does not have",
       db::SetClassGrade(kTeacher, class_id, 8, 9, "9A"), false, at_first},
      {"another user moves", db::MoveStudent(kOther, class_id, anna, neighbour), false, at_first},
      {"the rename", db::RenameStudent(kTeacher, class_id, anna, "Anna Petrova"), true,
       "Anna Petrova|" + std::to_string(class_id) + "|9A|9"},
      {"the next grade", db::SetClassGrade(kTeacher, class_id, 9, 10, "10A"), true,
       "Anna Petrova|" + std::to_string(class_id) + "|10A|10"},
      {"the move", db::MoveStudent(kTeacher, class_id, anna, neighbour), true,
       "Anna Petrova|" + std::to_string(neighbour) + "|10A|10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The next grade carries the grade it starts from and changes a row only if that still holds.
    // With the class in grade 9, going from 8 to 9 does nothing, while going from 9 to 10 works.
    // Repeating the latter would then find grade 10 and change nothing.
    EXPECT_EQ(MustRemove(c.edit), c.changed);
    EXPECT_EQ(row(), c.row);
  }
  // Into another user's class: the store refuses it.
  EXPECT_FALSE(pool().Query(db::MoveStudent(kTeacher, neighbour, anna, foreign)));
  // The refused move leaves the student in the class she was in before.
  EXPECT_EQ(row(), "Anna Petrova|" + std::to_string(neighbour) + "|10A|10");
}

TEST_F(ClassStoreTest, ManyMoreLookupsThanPooledConnectionsAllSucceed) {
  std::int64_t class_id = MustAddClass(kTeacher, "9A", 9);
  // Lookups run one after another, so a connection that was not given back after use would be
  // missing for the later ones.
  for (int i = 0; i < 200; ++i) {
    auto found = db::GetClassByUserID(pool(), kTeacher, class_id);
    ASSERT_TRUE(found) << "lookup " << i << ": " << found.error().text;
    ASSERT_EQ(found->ID, class_id);
  }
  // At least one connection has to be back in the pool once the lookups are done.
  EXPECT_GE(pool().idle_connections(), 1u);
}

TEST_F(ClassStoreTest, ReturnsTheClientsErrorWhenTheServerCannotBeReached) {
  // Creating the pool succeeds although nothing answers on that port. The failure appears only
  // when a query needs a connection.
  auto unreachable =
      db::Pool::Create("host=127.0.0.1 port=" + std::to_string(testsupport::FreePort()) +
                       " user=nobody dbname=nothing connect_timeout=5");
  ASSERT_TRUE(unreachable) << unreachable.error().text;
  // From here on pool() gives the unreachable pool, so the reads and the removal below all fail at
  // the connection.
  pool_ = *unreachable;
  auto classes = db::GetClassesByUserID(pool(), kTeacher);
  auto one = db::GetClassByUserID(pool(), kTeacher, 1);
  auto removed = pool().Query(db::RemoveClass(kTeacher, 1));
  // Holds pointers to the errors inside the three results, which must therefore outlive the loop.
  // A null pointer marks a call that succeeded against expectation.
  struct Case {
    const char* what;
    const common::Error* error;
    const char* context;
  } cases[] = {
      {"the classes", classes ? nullptr : &classes.error(), "reading the classes"},
      {"one class", one ? nullptr : &one.error(), "reading a class"},
      {"a removal", removed ? nullptr : &removed.error(), "removing a class"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Must end the test on null, because the checks below follow the pointer.
    ASSERT_NE(c.error, nullptr);
    EXPECT_EQ(c.error->kind, common::ErrorKind::kDatabase);
    EXPECT_FALSE(c.error->text.empty());
    // Set for a connection that could not be opened at all, not only for one that broke during
    // use.
    EXPECT_TRUE(c.error->connection_lost);
    // The same connection failure carries a different context for each call, so a log shows which
    // operation it stopped.
    EXPECT_EQ(c.error->context, c.context);
  }
}

// Tables unlike the bot's own, in a schema of their own so that the shared
// tables stay intact: an extra column, and names that may be NULL.
class OtherTablesTest : public ClassStoreTest {
 protected:
  // Needs no quoting or escaping, since it is inserted as it stands into SQL and into the
  // connection string.
  static constexpr const char* kSchema = "class_store_other_tables";

  void SetUp() override {
    ClassStoreTest::SetUp();
    // A skip or a fatal failure in the base SetUp leaves only that function. Without this check
    // the lines below would go on without a usable database.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string schema = kSchema;
    // Drops what an earlier run may have left, then creates both tables. The extra columns room
    // and seat stand between id and name, so a read by position would take them for the name. The
    // name columns allow NULL, which the last test needs.
    ASSERT_TRUE(database().Execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " +
                                   schema + ";" + "CREATE TABLE " + schema +
                                   ".classes (id bigserial PRIMARY KEY, room text, name text, "
                                   "  grade bigint NOT NULL, user_id bigint NOT NULL);" +
                                   "CREATE TABLE " + schema +
                                   ".students (id bigserial PRIMARY KEY, seat text, name text, "
                                   "  class_id bigint NOT NULL, points jsonb, "
                                   "  user_id bigint NOT NULL);"));
    // The db functions name their tables without a schema, so the search path alone leads them to
    // these tables.
    auto pool = db::Pool::Create(WithSearchPath(url(), kSchema));
    ASSERT_TRUE(pool) << pool.error().text;
    // Replaces only the pool. database() keeps its usual search path, which is why direct SQL has
    // to name these tables through Table().
    pool_ = *pool;
  }

  void TearDown() override {
    // After a skip there may be no database to talk to, so the schema is dropped only when the
    // test was not skipped.
    if (!IsSkipped()) {
      EXPECT_TRUE(database().Execute(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE"));
    }
  }

  // Puts the schema before the table name, for SQL sent through database().
  std::string Table(const char* name) { return std::string(kSchema) + "." + name; }
};

TEST_F(OtherTablesTest, ReadsNameTheirColumnsSoAnExtraColumnChangesNothing) {
  std::int64_t id = MustAddClass(kTeacher, "9A", 9);
  std::int64_t anna = MustAddStudent(kTeacher, id, "Anna");
  // Fills the extra column with a value, so that a read mixing up the columns would give 12
  // instead of 9A.
  ASSERT_TRUE(database().Query("UPDATE " + Table("classes") + " SET room = '12'"));
  ASSERT_TRUE(database().Query("UPDATE " + Table("students") + " SET seat = '3'"));

  auto classes = db::GetClassesByUserID(pool(), kTeacher);
  ASSERT_TRUE(classes) << classes.error().Logged();
  EXPECT_EQ(*classes, (std::vector<Class>{{id, "9A", 9, kTeacher}}));
  auto one = db::GetClassByUserID(pool(), kTeacher, id);
  ASSERT_TRUE(one) << one.error().Logged();
  EXPECT_EQ(*one, (Class{id, "9A", 9, kTeacher}));
  // The empty braces stand for the points, which were never set and have to read as none.
  EXPECT_EQ(MustListStudents(id, kTeacher),
            (std::vector<Student>{{anna, "Anna", id, {}, kTeacher}}));
}

TEST_F(OtherTablesTest, ANullNameMakesTheWholeReadFailInsteadOfGivingPartOfIt) {
  std::int64_t id = MustAddClass(kTeacher, "9A", 9);
  // Its name stays valid, as does Anna's below. The reads must fail all the same and not return
  // just the good rows.
  MustAddClass(kTeacher, "9B", 9);
  MustAddStudent(kTeacher, id, "Anna");
  MustAddStudent(kTeacher, id, "Boris");
  // Writes the NULL by direct SQL, the way a table not filled by the store might hold it.
  ASSERT_TRUE(database().Query("UPDATE " + Table("classes") + " SET name = NULL WHERE id = $1",
                               {std::to_string(id)}));
  ASSERT_TRUE(
      database().Query("UPDATE " + Table("students") + " SET name = NULL WHERE name = 'Boris'"));

  auto classes = db::GetClassesByUserID(pool(), kTeacher);
  auto one = db::GetClassByUserID(pool(), kTeacher, id);
  auto students = db::GetStudentsByClassID(pool(), id, kTeacher);
  // As in the test of the unreachable server, the pointers refer to errors inside the results
  // above, and null stands for a read that unexpectedly succeeded.
  struct Case {
    const char* what;
    const common::Error* error;
    std::string logged;  // the column and the table named, then what was being done
  } cases[] = {
      {"the classes", classes ? nullptr : &classes.error(),
       R"(column "name" of table classes is NULL (while reading the classes))"},
      {"one class", one ? nullptr : &one.error(),
       R"(column "name" of table classes is NULL (while reading a class))"},
      {"the students", students ? nullptr : &students.error(),
       R"(column "name" of table students is NULL (while reading the students of a class))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.error, nullptr);
    EXPECT_EQ(c.error->kind, common::ErrorKind::kDatabase);
    // The logged form joins the error's text with its context: the NULL column and its table, then
    // in brackets what was being read. The two reads of classes differ only in that last part.
    EXPECT_EQ(c.error->Logged(), c.logged);
  }
}

}  // namespace
