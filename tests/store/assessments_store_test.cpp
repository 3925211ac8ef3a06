// Kept assessments in the store, and the schema road that brings an older
// database's points into them, against a real PostgreSQL ($TEST_DATABASE_URL).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "db/assessments.h"
#include "db/classes.h"
#include "db/pool.h"
#include "db/schema.h"
#include "db/templates.h"
#include "db/users.h"
#include "db/waiting.h"
#include "support/store_test.h"

namespace {

// Checks how assessments are stored, listed, edited and deleted, and how the schema steps carry an
// older database's points into them. For the assessments, Prepare fills the tables, Begin opens
// one, Apply runs single statements, and the results are read back through the db functions. Begin
// takes whatever class and template Prepare last left in the fixture, so Prepare must come first,
// and a second call redirects the assessments begun after it. The schema test works on tables of
// its own in a separate schema, where just the first schema step has run beforehand.
constexpr std::int64_t kTeacher = 5'000'000'001;  // needs more than 32 bits
constexpr std::int64_t kOther = 42;

// The test's state is the pair class_id and template_id, written by Prepare and read by Begin. SQL
// that sets the scene goes through database(), while the statements under test go through pool().
class AssessmentStore : public testsupport::StoreTest {
 protected:
  // Appends RETURNING itself, so the SQL must be an INSERT of one row with no RETURNING or closing
  // semicolon of its own. A failure is recorded without ending the test, and the ID then comes
  // back as 0.
  std::int64_t Insert(const std::string& sql) {
    auto rows = database().Query(sql + " RETURNING id");
    EXPECT_TRUE(rows && rows->size() == 1) << (rows ? "" : rows.error().text);
    return rows && rows->size() == 1 ? std::stoll((*rows)[0][0].value_or("0")) : 0;
  }
  // A class of the teacher with the named students, and a template of two criteria.
  void Prepare(std::int64_t user) {
    // Overwrites the ID of an earlier call. Assessments already begun are not affected, but later
    // ones belong to this class.
    class_id = Insert("INSERT INTO classes (name, grade, user_id) VALUES ('7A', 7, " +
                      std::to_string(user) + ")");
    // The order matters: the tests address pupils by position, with Ann at 0, Ben at 1 and Cid at
    // 2.
    for (const char* name : {"Ann", "Ben", "Cid"}) {
      Insert(std::string("INSERT INTO students (name, class_id, user_id) VALUES ('") + name +
             "', " + std::to_string(class_id) + ", " + std::to_string(user) + ")");
    }
    // Two criteria, so the points given to a pupil in these tests are lists of two numbers, such
    // as {8, 9}.
    template_id =
        Insert("INSERT INTO templates (name, user_id, header, criteria) VALUES ('Final', " +
               std::to_string(user) + R"(, '{7,2,CHSB}', '["Writing 10","Speaking 10"]'))");
  }
  // Begins an assessment as the class choice does; its ID.
  std::int64_t Begin(std::int64_t user) {
    // The ID is taken before anything is written, because both statements of the transaction below
    // need it.
    auto id = db::NextAssessmentID(pool());
    // GoogleTest evaluates what follows << only when the check fails, so error() is not called on
    // a successful result.
    EXPECT_TRUE(id) << id.error().Logged();
    // One transaction, so an assessment cannot stay behind without its pupils. The pupils carry
    // the assessment's ID, hence its own statement goes first.
    auto done = pool().Transaction({db::CreateAssessment(user, *id, class_id, template_id),
                                    db::AddPupils(user, *id, class_id)},
                                   db::Commit::kDurable);
    EXPECT_TRUE(done) << done.error().Logged();
    return *id;
  }
  // Checks that the statement ran, not that it touched a row. A statement naming another teacher's
  // assessment passes here too, and the test has to read the data back to see that nothing
  // changed.
  void Apply(const db::Statement& statement) {
    auto done = pool().Query(statement);
    EXPECT_TRUE(done) << done.error().Logged();
  }

  std::int64_t class_id = 0;
  std::int64_t template_id = 0;
};

// The school's summary reads every teacher's assessments of a school year,
// with the teacher's name, and the points of their pupils who have them.
TEST_F(AssessmentStore, TheSchoolsReadsSeeEveryTeachersAssessmentsOfTheYear) {
  // Gives a name to kTeacher alone. kOther gets no row in users, which is the case the empty
  // TeacherName below depends on.
  ASSERT_TRUE(database().Execute("INSERT INTO users (user_id, name) VALUES (" +
                                 std::to_string(kTeacher) + ", 'Aigul Sarsenova')"));
  Prepare(kTeacher);
  std::int64_t first = Begin(kTeacher);
  // Leaves the three pupils in three different states: Ann has points, Ben is absent, and Cid has
  // neither.
  Apply(db::SetPupilPoints(kTeacher, first, 0, {8, 9}));
  Apply(db::SetPupilAbsent(kTeacher, first, 1));
  Prepare(kOther);  // a colleague not registered since names were kept
  // Begun after the second Prepare, so it uses the colleague's class and template, not the first
  // teacher's.
  std::int64_t second = Begin(kOther);
  Apply(db::SetPupilPoints(kOther, second, 2, {1, 2}));
  std::int64_t last_year = Begin(kOther);
  // The school year runs from 1 September: the last day of August is the
  // year before. The days are the server's, as the bot's reads see them.
  ASSERT_TRUE(
      database().Execute("UPDATE assessments SET created_at = CASE id"
                         " WHEN " +
                         std::to_string(first) +
                         " THEN '2026-09-01 00:00:00'::timestamptz"
                         " WHEN " +
                         std::to_string(second) +
                         " THEN '2027-08-31 23:59:00'::timestamptz"
                         " ELSE '2026-08-31 23:59:00'::timestamptz END"));

  auto seen = db::GetSchoolHeaders(pool());
  ASSERT_TRUE(seen) << seen.error().Logged();
  // Adds up the rows instead of expecting a single one. The test fixes the header of each row and
  // the total, three assessments over both school years, but not how the rows are divided.
  std::int64_t counted = 0;
  for (const auto& one : *seen) {
    EXPECT_EQ(one.Header, (models::Header{"7", "2", "CHSB"}));
    counted += one.Assessments;
  }
  EXPECT_EQ(counted, 3);

  // The year is named by its first calendar year: 2026 covers 1 September 2026 to 31 August 2027.
  // The two assessments expected here sit at its two edges, midnight on the first day and 23:59 on
  // the last.
  auto year = db::GetSchoolAssessments(pool(), 2026);
  ASSERT_TRUE(year) << year.error().Logged();
  // Must stop the test on a wrong size, since the lines below index both elements.
  ASSERT_EQ(year->size(), 2u);
  const auto& mine = (*year)[0];
  EXPECT_EQ(mine.Kept.ID, first);
  EXPECT_EQ(mine.TeacherName, "Aigul Sarsenova");
  EXPECT_EQ(mine.Kept.UserID, kTeacher);
  EXPECT_EQ(mine.Kept.TemplateName, "Final");
  EXPECT_EQ(mine.Kept.Criteria, models::ReadCriteria({"Writing 10", "Speaking 10"}));
  EXPECT_EQ(mine.Kept.Date, "2026-09-01");
  // Three pupils, one with points (Ann) and one absent (Ben). Cid counts only in the total, which
  // gives 3, 1, 1.
  EXPECT_EQ(std::tie(mine.Kept.Pupils, mine.Kept.Assessed, mine.Kept.Absent), std::tuple(3, 1, 1));
  EXPECT_EQ((*year)[1].Kept.ID, second);
  // A teacher without a row in users still has the assessment listed, with an empty name.
  EXPECT_EQ((*year)[1].TeacherName, "");
  EXPECT_EQ((*year)[1].Kept.Date, "2027-08-31");
  // The third assessment, dated 2026-08-31 23:59, is one minute too early for 2026 and so is the
  // single one of 2025.
  auto before = db::GetSchoolAssessments(pool(), 2025);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 1u);
  EXPECT_EQ((*before)[0].Kept.ID, last_year);
  // A year without assessments gives an empty list, not an error.
  EXPECT_TRUE(db::GetSchoolAssessments(pool(), 0)->empty());

  // Only pupils with points appear: Ann's in the first assessment and Cid's in the second. The
  // absent pupil and those not yet assessed give no entry, so two assessments of three pupils
  // yield two entries.
  auto points = db::GetAssessedPoints(pool(), {first, second});
  ASSERT_TRUE(points) << points.error().Logged();
  EXPECT_EQ(*points, (std::vector<models::AssessedPoints>{{first, {8, 9}}, {second, {1, 2}}}));
  // An empty list of IDs is a valid request and selects nothing. It must not be taken as a request
  // for all assessments.
  EXPECT_TRUE(db::GetAssessedPoints(pool(), {})->empty());
}

// Beginning an assessment copies the pupils' names and the template's name, header and criteria.
// The test changes the originals afterwards and expects the copies to stay the same.
TEST_F(AssessmentStore, AnAssessmentKeepsItsPupilsAndTemplateAsTheyWereWhenItBegan) {
  Prepare(kTeacher);
  std::int64_t id = Begin(kTeacher);
  Apply(db::SetPupilPoints(kTeacher, id, 0, {8, 9}));
  Apply(db::SetPupilAbsent(kTeacher, id, 1));
  // Later changes to the class and the template do not reach it.
  ASSERT_TRUE(database().Query("UPDATE templates SET name = 'Renamed', criteria = '[\"X 1\"]'"));
  // Joins the class after the assessment began, so the count of pupils below must stay 3.
  ASSERT_TRUE(database().Query("INSERT INTO students (name, class_id, user_id) VALUES ('Dan', " +
                               std::to_string(class_id) + ", " + std::to_string(kTeacher) + ")"));
  // Ann already has points at position 0. Deleting the student must remove neither her entry nor
  // her points, and must not shift the positions of Ben and Cid.
  ASSERT_TRUE(database().Query("DELETE FROM students WHERE name = 'Ann'"));

  auto assessment = db::GetAssessment(pool(), kTeacher, id);
  ASSERT_TRUE(assessment) << assessment.error().Logged();
  EXPECT_EQ(assessment->ClassName, "7A");
  // The link to the template survives the renaming, while the name on the next line is the old
  // one.
  EXPECT_EQ(assessment->TemplateID, template_id);
  EXPECT_EQ(assessment->TemplateName, "Final");
  EXPECT_EQ(assessment->Header, (models::Header{"7", "2", "CHSB"}));
  EXPECT_EQ(assessment->Criteria, models::ReadCriteria({"Writing 10", "Speaking 10"}));
  // The date is the day the test runs, so only its length is checked: ten characters, as in
  // 2026-09-01.
  EXPECT_EQ(assessment->Date.size(), 10u);
  EXPECT_EQ(assessment->Pupils, 3);
  EXPECT_EQ(assessment->Assessed, 1);
  EXPECT_EQ(assessment->Absent, 1);
  // One assessed and one absent account for two of three pupils. Cid has neither points nor an
  // absence, which keeps the assessment incomplete.
  EXPECT_FALSE(assessment->Complete());

  auto pupils = db::GetPupils(pool(), kTeacher, id);
  ASSERT_TRUE(pupils) << pupils.error().Logged();
  // Pupils come in order of position. Ben and Cid both have no points, and only the last field
  // tells the absent pupil from the one still to be assessed.
  EXPECT_EQ(*pupils, (std::vector<models::Pupil>{{0, "Ann", std::vector<std::int64_t>{8, 9}, false},
                                                 {1, "Ben", {}, true},
                                                 {2, "Cid", {}, false}}));
  // Points after an absence make the pupil present again.
  Apply(db::SetPupilPoints(kTeacher, id, 1, {1, 2}));
  EXPECT_EQ(db::GetPupils(pool(), kTeacher, id)->at(1),
            (models::Pupil{1, "Ben", std::vector<std::int64_t>{1, 2}, false}));
}

// A stored value the bot could not have written fails the read with the
// table and column named, instead of being read as nothing.
TEST_F(AssessmentStore, AMalformedStoredValueFailsItsReadNamingTableAndColumn) {
  Prepare(kTeacher);
  std::int64_t id = Begin(kTeacher);
  // Reduces a read of whatever result type to its error, or to nothing on success, so that reads
  // returning different records fit the one Read signature in the table of cases.
  auto failure = [](const auto& read) {
    return read ? std::optional<common::Error>() : std::optional<common::Error>(read.error());
  };
  using Read = std::function<std::optional<common::Error>()>;
  // Holds the call, not its result: the loop runs it again after each change to the stored value.
  Read pupils = [&] { return failure(db::GetPupils(pool(), kTeacher, id)); };
  Read assessment = [&] { return failure(db::GetAssessment(pool(), kTeacher, id)); };
  // Each case breaks one column and then mends it, so that a failure in the next case can come
  // only from that case's own column.
  const struct {
    const char* what;
    std::string broken, mended;  // UPDATE ... SET, of every row
    Read read;
    const char* named;
  } cases[] = {
      {"points not whole numbers", "assessment_pupils SET points = '[8.5, 9]'",
       "assessment_pupils SET points = NULL", pupils,
       "column \"points\" of table assessment_pupils"},
      {"points not a list", "assessment_pupils SET points = '\"8 9\"'",
       "assessment_pupils SET points = NULL", pupils,
       "column \"points\" of table assessment_pupils"},
      {"points in the school's summary", "assessment_pupils SET points = '[\"8\"]'",
       "assessment_pupils SET points = NULL",
       [&] { return failure(db::GetAssessedPoints(pool(), {id})); },
       "column \"points\" of table assessment_pupils"},
      {"an assessment's criteria not texts", "assessments SET criteria = '[10, 5]'",
       "assessments SET criteria = '[\"Writing 10\"]'", assessment,
       "column \"criteria\" of table assessments"},
      {"a header of four texts", "assessments SET header = '{7,2,CHSB,more}'",
       "assessments SET header = '{7,2,CHSB}'", assessment,
       "column \"header\" of table assessments"},
      {"a template's criteria not a list", "templates SET criteria = '{\"Writing\": 10}'",
       "templates SET criteria = '[\"Writing 10\"]'",
       [&] { return failure(db::GetTemplateByUserID(pool(), kTeacher, template_id)); },
       "column \"criteria\" of table templates"},
      {"a student's points kept from before", "students SET points = 'true'",
       "students SET points = NULL",
       [&] { return failure(db::GetStudentsByClassID(pool(), class_id, kTeacher)); },
       "column \"points\" of table students"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(database().Execute("UPDATE " + c.broken));
    auto error = c.read();
    // Ends the test if the read succeeded, as there would be no error to look into below.
    ASSERT_TRUE(error);
    // Compares just the beginning of the text. The table and column are fixed, and the wording
    // after them is free to change.
    EXPECT_TRUE(error->text.starts_with(c.named)) << error->Logged();
    ASSERT_TRUE(database().Execute("UPDATE " + c.mended));
    // The same read must work once the value is mended, which shows that the broken value caused
    // the failure and that the next case starts from readable rows.
    EXPECT_FALSE(c.read()) << c.read()->Logged();
  }
  // A header kept shorter than three texts reads with the rest empty.
  ASSERT_TRUE(database().Execute("UPDATE assessments SET header = '{7}'"));
  EXPECT_EQ(db::GetAssessment(pool(), kTeacher, id)->Header, (models::Header{"7", "", ""}));
}

TEST_F(AssessmentStore, ListsAreNewestFirstAndScopedByTheirOwner) {
  Prepare(kTeacher);
  std::int64_t first = Begin(kTeacher);
  std::int64_t second = Begin(kTeacher);
  auto all = db::GetAssessments(pool(), kTeacher, {});
  ASSERT_TRUE(all) << all.error().Logged();
  ASSERT_EQ(all->size(), 2u);
  // The assessment begun last comes first.
  EXPECT_EQ((*all)[0].ID, second);
  EXPECT_EQ((*all)[1].ID, first);
  // A filter field left out does not restrict the list. The class and the template each match both
  // assessments here.
  EXPECT_EQ(db::GetAssessments(pool(), kTeacher, {.class_id = class_id})->size(), 2u);
  EXPECT_EQ(db::GetAssessments(pool(), kTeacher, {.template_id = template_id})->size(), 2u);
  EXPECT_TRUE(db::GetAssessments(pool(), kTeacher, {.class_id = class_id + 1})->empty());
  EXPECT_TRUE(db::GetAssessments(pool(), kOther, {})->empty());
  // Two assessments match this class and template, and the newer one is given. The two
  // dereferences unwrap first the result of the read, then the assessment found.
  EXPECT_EQ((*db::FindAssessment(pool(), kTeacher, class_id, template_id))->ID, second);

  // Another teacher's assessment is as missing as none, for reads and writes.
  auto foreign = db::GetAssessment(pool(), kOther, first);
  ASSERT_FALSE(foreign);
  // Reading one assessment reports a missing row as an error of its own kind. The list of pupils
  // is simply empty, and the writes below succeed with no row affected.
  EXPECT_EQ(foreign.error().kind, common::ErrorKind::kNoRow);
  EXPECT_TRUE(db::GetPupils(pool(), kOther, first)->empty());
  auto touched = pool().Query(db::SetPupilPoints(kOther, first, 0, {1, 1}));
  ASSERT_TRUE(touched);
  EXPECT_EQ(touched->affected(), 0);
  auto deleted = pool().Query(db::DeleteAssessment(kOther, first));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->affected(), 0);

  Apply(db::DeleteAssessment(kTeacher, first));
  // The owner's deletion takes the pupils' rows along. The count is compared as text because
  // Scalar returns the value in that form.
  EXPECT_EQ(Scalar("SELECT count(*) FROM assessment_pupils WHERE assessment_id = " +
                   std::to_string(first)),
            "0");
  EXPECT_EQ(db::GetAssessments(pool(), kTeacher, {})->size(), 1u);
}

TEST_F(AssessmentStore, NotesForTheAnalysisAreTheOwnersAndGoWhenTheTeacherIsErased) {
  Prepare(kTeacher);
  std::int64_t id = Begin(kTeacher);
  // A line break, a leading equals sign in a line and Cyrillic letters must all come back
  // unchanged.
  Apply(db::SetAnalysisNote(kTeacher, id, models::AnalysisNote::kDifficulties, "Дроби\n=1/2"));
  Apply(db::SetAnalysisNote(kTeacher, id, models::AnalysisNote::kCorrection, "Повторить"));
  // Another teacher's statement names the same assessment and reaches nothing.
  Apply(db::SetAnalysisNote(kOther, id, models::AnalysisNote::kCauses, "forged"));
  // An empty text would clear the note if it got through, so the correction still being there
  // below proves that it did not.
  Apply(db::SetAnalysisNote(kOther, id, models::AnalysisNote::kCorrection, ""));
  auto assessment = db::GetAssessment(pool(), kTeacher, id);
  ASSERT_TRUE(assessment) << assessment.error().Logged();
  // The notes stand in the order difficulties, causes, correction. The middle one is empty because
  // the only statement that set it came from the other teacher.
  EXPECT_EQ(assessment->Notes, (std::array<std::string, 3>{"Дроби\n=1/2", "", "Повторить"}));

  // Prepare makes no row in users, so the teacher to be erased is added here.
  ASSERT_TRUE(database().Query("INSERT INTO users (user_id, stage) VALUES (" +
                               std::to_string(kTeacher) + ", 'main')"));
  ASSERT_TRUE(db::EraseUser(pool(), kTeacher));
  // Counts rows that still hold one of the two notes written above. The check holds whether
  // erasing removes the assessments or only empties their notes.
  auto left = database().Query(
      "SELECT count(*) FROM assessments WHERE difficulties <> '' OR correction <> ''");
  ASSERT_TRUE(left && left->size() == 1);
  EXPECT_EQ((*left)[0][0].value_or(""), "0");
}

TEST_F(AssessmentStore, PointsThatWaitAreOnePerTeacherReplacedByNewerAndGoWithTheirAssessment) {
  Prepare(kTeacher);
  std::int64_t id = Begin(kTeacher);
  // The entry's negative position has to come back as it was stored, next to the candidates'
  // positions 0 and 2.
  models::WaitingPoints choice{
      .ID = 70, .AssessmentID = id, .Candidates = {0, 2}, .Entries = {{-1, {9, 10}, false}}};
  Apply(db::PutWaitingPoints(kTeacher, choice));
  EXPECT_EQ(*db::GetWaitingPoints(pool(), kTeacher), choice);
  // No waiting points is a successful read of an empty optional, not an error.
  EXPECT_EQ(*db::GetWaitingPoints(pool(), kOther), std::nullopt);

  // A table remembers where its rows stopped and a line cut at its end.
  models::WaitingPoints batch{.ID = 71,
                              .AssessmentID = id,
                              .Entries = {{0, {1, 9223372036854775807}, false}, {2, {}, true}},
                              .NextRow = 3,
                              .Tail = "Ахметова Айгерим\t8 '); --"};
  // Takes the place of the points with ID 70 although its own ID is 71, since the teacher is what
  // identifies the row. The values also test storage: the largest signed 64-bit number must not be
  // rounded, and a tail with a tab, a quote and SQL characters must come back as plain text.
  Apply(db::PutWaitingPoints(kTeacher, batch));
  EXPECT_EQ(*db::GetWaitingPoints(pool(), kTeacher), batch);
  // Dropping for another teacher succeeds and leaves this teacher's points waiting.
  Apply(db::DropWaitingPoints(kOther));
  EXPECT_EQ(*db::GetWaitingPoints(pool(), kTeacher), batch);
  Apply(db::DropWaitingPoints(kTeacher));
  EXPECT_EQ(*db::GetWaitingPoints(pool(), kTeacher), std::nullopt);

  // Stored once more, because the drop above left nothing for the deletion to take along.
  Apply(db::PutWaitingPoints(kTeacher, batch));
  Apply(db::DeleteAssessment(kTeacher, id));
  EXPECT_EQ(*db::GetWaitingPoints(pool(), kTeacher), std::nullopt);
}

// An older database: the first step's tables, points stored on the students,
// and a score entry in progress under its old stage.
class SchemaRoad : public AssessmentStore {
 protected:
  // Builds the older database next to the current one: a fresh schema in which only the first
  // schema step is applied. The remaining steps are left to the test, which runs them through
  // ApplySchema.
  void SetUp() override {
    AssessmentStore::SetUp();
    // Removes what an interrupted run may have left. A fresh schema also makes the IDs count from
    // 1, which the test's literal IDs rely on.
    ASSERT_TRUE(database().Execute("DROP SCHEMA IF EXISTS older CASCADE; CREATE SCHEMA older"));
    // Adds a connection option that makes unqualified table names resolve to the older schema, for
    // this fixture's connection as well as for the db functions given the same string.
    older_url = url() + " options='-c search_path=older'";
    auto older = testsupport::TestDatabase::Connect(older_url);
    ASSERT_TRUE(older) << older.error().text;
    db = std::move(*older);
    ASSERT_TRUE(db->Execute(std::string(db::SchemaSteps()[0].sql)));
  }
  // The result is ignored on purpose: SetUp drops a leftover schema again before it creates its
  // own.
  void TearDown() override { (void)database().Execute("DROP SCHEMA IF EXISTS older CASCADE"); }

  // Gives the result as plain text rows that can be compared in one step, with NULL written as the
  // word. A failed query is recorded as a test failure and gives no rows.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    auto rows = db->Query(sql);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().text);
    if (!rows) return out;
    for (const auto& row : *rows) {
      auto& line = out.emplace_back();
      for (const auto& value : row) line.push_back(value.value_or("NULL"));
    }
    return out;
  }

  std::string older_url;
  // A member of this name does not hide the namespace: before ::, C++ looks up only namespaces,
  // types and templates, so db::ApplySchema still works inside the tests.
  std::unique_ptr<testsupport::TestDatabase> db;
};

TEST_F(SchemaRoad, BringsStoredPointsIntoAssessmentsAndADialogueInProgressOnAsItsOwn) {
  // Rows refer to each other by literal IDs, counted in order of insertion: 7A is class 1 and 8B
  // is class 2. Cid has no points, so the test also covers a pupil who must be brought over
  // without any.
  ASSERT_TRUE(db->Execute(R"(
    INSERT INTO users (user_id, stage) VALUES (1, 'main'), (2, 'AddScoresToStudentTemplate_1_+2_1_2');
    INSERT INTO classes (name, grade, user_id) VALUES ('7A', 7, 1), ('8B', 8, 2);
    INSERT INTO students (name, class_id, points, user_id) VALUES
      ('Ann', 1, '[1, 2]', 1), ('Ben', 1, '[3, 4]', 1), ('Cid', 1, NULL, 1),
      ('Dan', 2, '[5]', 2), ('Eve', 2, '[9]', 2);
    INSERT INTO templates (name, user_id, header, criteria) VALUES
      ('Quiz', 2, '{8,1,CHSB}', '["Reading 10"]');
  )"));
  // The second run finds the schema up to date and has to leave everything as it was: the same
  // seven pupil rows, stages and version are expected both times.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    auto applied = db::ApplySchema(older_url);
    ASSERT_TRUE(applied) << applied.error().Logged();
    // Teacher 1's stored points: earlier points of an unknown template.
    // Teacher 2's entry in progress: Dan typed in it, Eve's points from before.
    EXPECT_EQ(Rows("SELECT a.user_id, a.class_name, coalesce(a.template_name, ''), "
                   "a.template_id IS NULL, p.name, coalesce(p.points::text, '-') "
                   "FROM assessments a JOIN assessment_pupils p ON p.assessment_id = a.id "
                   "ORDER BY a.id, p.position"),
              (std::vector<std::vector<std::string>>{{"1", "7A", "", "t", "Ann", "[1, 2]"},
                                                     {"1", "7A", "", "t", "Ben", "[3, 4]"},
                                                     {"1", "7A", "", "t", "Cid", "-"},
                                                     {"2", "8B", "", "t", "Dan", "-"},
                                                     {"2", "8B", "", "t", "Eve", "[9]"},
                                                     {"2", "8B", "Quiz", "f", "Dan", "[5]"},
                                                     {"2", "8B", "Quiz", "f", "Eve", "-"}}));
    // Only the dialogue in progress gets a new stage. Teacher 1, who was not entering points,
    // keeps the stage from before.
    EXPECT_EQ(Rows("SELECT stage FROM users ORDER BY user_id"),
              (std::vector<std::vector<std::string>>{{"main"}, {"AssessmentScores_3_1"}}));
    // The points are moved, not copied: none may remain on the students once the assessments hold
    // them.
    EXPECT_EQ(Rows("SELECT count(*) FROM students WHERE points IS NOT NULL"),
              (std::vector<std::vector<std::string>>{{"0"}}));
    EXPECT_EQ(Rows("SELECT max(version) FROM schema_version"),
              (std::vector<std::vector<std::string>>{{std::to_string(db::LatestSchemaVersion())}}));
  }
  // Asks the library for the version as well, so its answer is checked against the newest step and
  // not just the table's contents.
  auto version = db::SchemaVersion(older_url);
  ASSERT_TRUE(version) << version.error().Logged();
  EXPECT_EQ(*version, db::LatestSchemaVersion());
}

}  // namespace
