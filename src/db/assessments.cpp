/*
 * Builds the SQL that stores and reads assessments and their pupils, and turns result rows into
 * model records. Most reads come in pairs: one function binds the SQL, its parameters and a row
 * reader into a Query, and its partner runs that on the caller's Reader. Writes are returned as
 * Statement values and are not run here. The row readers take columns by position, so a select
 * list, the column macros and the matching reader have to change together.
 */
#include "db/assessments.h"

#include <fmt/format.h>

#include "common/json.h"
#include "db/read_access.h"

namespace db {
namespace {

// What every read of an assessment begins with: its first nine columns, from
// a.id to its day.
#define MARKBOT_ASSESSMENT_KEPT                                                           \
  "a.id, a.user_id, a.class_id, a.class_name, a.template_id, a.template_name, a.header, " \
  "a.criteria, to_char(a.created_at, 'YYYY-MM-DD')"
// An assessment is read by this column list, in this order, its counts last.
#define MARKBOT_ASSESSMENT_COLUMNS                                            \
  MARKBOT_ASSESSMENT_KEPT                                                     \
  ", a.difficulties, a.causes, a.correction, "                                \
  "(SELECT count(*) FROM assessment_pupils p WHERE p.assessment_id = a.id), " \
  "(SELECT count(*) FROM assessment_pupils p WHERE p.assessment_id = a.id "   \
  "AND p.points IS NOT NULL), "                                               \
  "(SELECT count(*) FROM assessment_pupils p WHERE p.assessment_id = a.id AND p.absent)"

// Index of the first column after the shared ones. In a full read the notes follow at 9 to 11 and
// the counts at 12 to 14; in the school read the counts are at 9 to 11 and the teacher's name at
// 12.
constexpr int kKeptColumns = 9;

// Fills the columns both kinds of assessment read share, into a record the caller owns. On an
// error the record is left partly filled, so callers return the error and drop it.
common::Status ReadKept(const Rows& rows, int row, models::Assessment& a) {
  ASSIGN_OR_RETURN(a.ID, rows.Int64(row, 0));
  ASSIGN_OR_RETURN(a.UserID, rows.Int64(row, 1));
  ASSIGN_OR_RETURN(a.ClassID, rows.Int64(row, 2));
  ASSIGN_OR_RETURN(a.ClassName, rows.Text(row, 3));
  // NULL marks points whose template is unknown, the state AdoptTemplate looks for; TemplateID
  // then keeps its initial value.
  if (!rows.IsNull(row, 4)) {
    ASSIGN_OR_RETURN(a.TemplateID, rows.Int64(row, 4));
  }
  ASSIGN_OR_RETURN(a.TemplateName, rows.Text(row, 5));
  ASSIGN_OR_RETURN(a.Header, ReadHeader(rows, row, 6));
  ASSIGN_OR_RETURN(auto criteria, ReadCriteria(rows, row, 7));
  // ReadCriteria reports NULL as an empty value, not an error. An assessment can't do without
  // criteria, so here it becomes a failure naming the column.
  if (!criteria) return common::Fail(rows.ColumnError(7, "is NULL"));
  a.Criteria = std::move(*criteria);
  ASSIGN_OR_RETURN(a.Date, rows.Text(row, 8));
  return {};
}

common::Result<models::Assessment> ReadAssessment(const Rows& rows, int row) {
  models::Assessment a;
  RETURN_IF_ERROR(ReadKept(rows, row, a));
  // Notes must hold its elements in the order difficulties, causes, correction, as the column list
  // has them. The counts below start at offset 3, so a fourth note would shift them.
  for (std::size_t note = 0; note < a.Notes.size(); ++note) {
    ASSIGN_OR_RETURN(a.Notes[note], rows.Text(row, kKeptColumns + static_cast<int>(note)));
  }
  ASSIGN_OR_RETURN(a.Pupils, rows.Int64(row, kKeptColumns + 3));
  ASSIGN_OR_RETURN(a.Assessed, rows.Int64(row, kKeptColumns + 4));
  ASSIGN_OR_RETURN(a.Absent, rows.Int64(row, kKeptColumns + 5));
  return a;
}

// Expects the select list of QueryPupils: position, name, points, absent.
common::Result<models::Pupil> ReadPupil(const Rows& rows, int row) {
  models::Pupil pupil;
  ASSIGN_OR_RETURN(pupil.Position, rows.Int64(row, 0));
  ASSIGN_OR_RETURN(pupil.Name, rows.Text(row, 1));
  ASSIGN_OR_RETURN(pupil.Points, rows.JsonInts(row, 2));
  ASSIGN_OR_RETURN(pupil.Absent, rows.Bool(row, 3));
  return pupil;
}

common::Result<models::SeenHeader> ReadSeenHeader(const Rows& rows, int row) {
  models::SeenHeader one;
  ASSIGN_OR_RETURN(one.Date, rows.Text(row, 0));
  ASSIGN_OR_RETURN(one.Header, ReadHeader(rows, row, 1));
  ASSIGN_OR_RETURN(one.Assessments, rows.Int64(row, 2));
  return one;
}

// The school read selects no notes, so Notes keeps its initial value and the counts come directly
// after the shared columns.
common::Result<models::SchoolAssessment> ReadSchoolAssessment(const Rows& rows, int row) {
  models::SchoolAssessment one;
  models::Assessment& a = one.Kept;
  RETURN_IF_ERROR(ReadKept(rows, row, a));
  ASSIGN_OR_RETURN(a.Pupils, rows.Int64(row, kKeptColumns));
  ASSIGN_OR_RETURN(a.Assessed, rows.Int64(row, kKeptColumns + 1));
  ASSIGN_OR_RETURN(a.Absent, rows.Int64(row, kKeptColumns + 2));
  ASSIGN_OR_RETURN(one.TeacherName, rows.Text(row, kKeptColumns + 3));
  return one;
}

common::Result<models::AssessedPoints> ReadAssessedPoints(const Rows& rows, int row) {
  models::AssessedPoints one;
  ASSIGN_OR_RETURN(one.AssessmentID, rows.Int64(row, 0));
  ASSIGN_OR_RETURN(auto kept, rows.JsonInts(row, 1));
  // The query leaves out NULL points, so the empty list is only the fallback for the optional that
  // JsonInts gives.
  one.Points = std::move(kept).value_or(std::vector<std::int64_t>());
  return one;
}

}  // namespace

Query<std::optional<std::int64_t>> QueryNextAssessmentID() {
  return ReadAccess::QueryNextID("assessments", "reserving an assessment's ID");
}

// The ID is fetched before the insert because CreateAssessment and AddPupils both take it as a
// parameter.
common::Result<std::int64_t> NextAssessmentID(Reader reader) {
  return ReadAccess::NextID(reader, "assessments", "reserving an assessment's ID");
}

// The column macro refers to the table as "a", so every query using it must give assessments that
// alias.
Query<std::optional<models::Assessment>> QueryAssessment(std::int64_t userID, std::int64_t id) {
  return ReadAccess::MakeQuery<std::optional<models::Assessment>>(
      "assessments",
      "SELECT " MARKBOT_ASSESSMENT_COLUMNS " FROM assessments a WHERE a.user_id = $1 AND a.id = $2",
      {Int(userID), Int(id)}, "reading an assessment",
      ReadFirst<models::Assessment, ReadAssessment>);
}

common::Result<models::Assessment> GetAssessment(Reader reader, std::int64_t userID,
                                                 std::int64_t id) {
  ASSIGN_OR_RETURN(auto assessment, Read(reader, QueryAssessment(userID, id)));
  // A failed read has already returned above; only a read that worked but found no row becomes
  // NotFound.
  if (!assessment) return common::Fail(NotFound(fmt::format("no assessment with ID {}", id)));
  return std::move(*assessment);
}

// A filter that is not set is sent as NULL, which makes its condition true for every row. With
// class_id 7 and no template_id, $2 is 7 and $3 is NULL, giving all of the user's assessments of
// class 7; with both set, both must match.
Query<std::vector<models::Assessment>> QueryAssessments(std::int64_t userID,
                                                        const AssessmentsOf& of) {
  return ReadAccess::MakeQuery<std::vector<models::Assessment>>(
      "assessments",
      "SELECT " MARKBOT_ASSESSMENT_COLUMNS
      " FROM assessments a WHERE a.user_id = $1"
      " AND ($2::bigint IS NULL OR a.class_id = $2)"
      " AND ($3::bigint IS NULL OR a.template_id = $3)"
      " ORDER BY a.id DESC",
      {Int(userID), of.class_id ? Int(*of.class_id) : Param(),
       of.template_id ? Int(*of.template_id) : Param()},
      "reading the assessments", ReadEach<models::Assessment, ReadAssessment>);
}

common::Result<std::vector<models::Assessment>> GetAssessments(Reader reader, std::int64_t userID,
                                                               const AssessmentsOf& of) {
  return Read(reader, QueryAssessments(userID, of));
}

// False sorts before true, so a row with the template itself beats one with no template, even an
// older one. If ID 5 has the wanted template and ID 9 has none, 5 is returned; 9 comes back only
// when no row has the template. The result may therefore lack a TemplateID.
Query<std::optional<models::Assessment>> QueryNewestAssessment(std::int64_t userID,
                                                               std::int64_t classID,
                                                               std::int64_t templateID) {
  return ReadAccess::MakeQuery<std::optional<models::Assessment>>(
      "assessments",
      "SELECT " MARKBOT_ASSESSMENT_COLUMNS
      " FROM assessments a WHERE a.user_id = $1 AND a.class_id = $2"
      " AND (a.template_id = $3 OR a.template_id IS NULL)"
      " ORDER BY a.template_id IS NULL, a.id DESC LIMIT 1",
      {Int(userID), Int(classID), Int(templateID)}, "finding an assessment",
      ReadFirst<models::Assessment, ReadAssessment>);
}

// Finding nothing is a normal, empty result here, unlike in GetAssessment.
common::Result<std::optional<models::Assessment>> FindAssessment(Reader reader, std::int64_t userID,
                                                                 std::int64_t classID,
                                                                 std::int64_t templateID) {
  return Read(reader, QueryNewestAssessment(userID, classID, templateID));
}

// An unknown assessment, or another user's, gives an empty list and not an error.
Query<std::vector<models::Pupil>> QueryPupils(std::int64_t userID, std::int64_t assessmentID) {
  return ReadAccess::MakeQuery<std::vector<models::Pupil>>(
      "assessment_pupils",
      "SELECT position, name, points, absent FROM assessment_pupils"
      " WHERE user_id = $1 AND assessment_id = $2 ORDER BY position",
      {Int(userID), Int(assessmentID)}, "reading an assessment's pupils",
      ReadEach<models::Pupil, ReadPupil>);
}

common::Result<std::vector<models::Pupil>> GetPupils(Reader reader, std::int64_t userID,
                                                     std::int64_t assessmentID) {
  return Read(reader, QueryPupils(userID, assessmentID));
}

// Three assessments begun on one day with the same header give one row with a count of 3. No order
// is requested, so callers can't rely on one.
Query<std::vector<models::SeenHeader>> QuerySchoolHeaders() {
  return ReadAccess::MakeQuery<std::vector<models::SeenHeader>>(
      "assessments",
      "SELECT to_char(created_at, 'YYYY-MM-DD') AS day, header, "
      "count(*) FROM assessments GROUP BY day, header",
      {}, "reading the school's assessments", ReadEach<models::SeenHeader, ReadSeenHeader>);
}

common::Result<std::vector<models::SeenHeader>> GetSchoolHeaders(Reader reader) {
  return Read(reader, QuerySchoolHeaders());
}

// For 2024 the range runs from 1 September 2024 up to, but not including, 1 September 2025. The
// join gives one row per pupil, which grouping by a.id folds back into one per assessment. An
// assessment without pupils still yields one joined row of NULLs, so pupils are counted by
// p.position; count(*) would give 1 instead of 0. The min only satisfies the grouping, and a
// teacher with no users row gets an empty name.
Query<std::vector<models::SchoolAssessment>> QuerySchoolAssessments(int school_year) {
  // The days as to_char gives them, in the session's time zone, like the
  // day each assessment shows.
  return ReadAccess::MakeQuery<std::vector<models::SchoolAssessment>>(
      "assessments",
      "SELECT " MARKBOT_ASSESSMENT_KEPT
      ", count(p.position), count(p.points), count(*) FILTER (WHERE p.absent), "
      "COALESCE(min(u.name), '') "
      "FROM assessments a LEFT JOIN users u ON u.user_id = a.user_id "
      "LEFT JOIN assessment_pupils p ON p.assessment_id = a.id "
      "WHERE a.created_at >= make_timestamptz($1, 9, 1, 0, 0, 0) "
      "AND a.created_at < make_timestamptz($1 + 1, 9, 1, 0, 0, 0) "
      "GROUP BY a.id ORDER BY a.id",
      {Int(school_year)}, "reading the school's assessments",
      ReadEach<models::SchoolAssessment, ReadSchoolAssessment>);
}

common::Result<std::vector<models::SchoolAssessment>> GetSchoolAssessments(Reader reader,
                                                                           int school_year) {
  // Checked before the query is built, since make_timestamptz raises an error for year 0; such a
  // year gives an empty list without a read.
  if (school_year < 1 || school_year > 9999) return std::vector<models::SchoolAssessment>();
  return Read(reader, QuerySchoolAssessments(school_year));
}

Query<std::vector<models::AssessedPoints>> QueryAssessedPoints(
    const std::vector<std::int64_t>& assessment_ids) {
  std::string ids = "{";
  // Builds a PostgreSQL array literal, so one parameter carries any number of IDs: 3 and 8 give
  // "{3,8}". The comma is skipped while the text is still just "{". An empty list gives "{}",
  // which matches no row.
  for (std::int64_t id : assessment_ids) ids += (ids.size() > 1 ? "," : "") + std::to_string(id);
  ids += "}";
  return ReadAccess::MakeQuery<std::vector<models::AssessedPoints>>(
      "assessment_pupils",
      "SELECT assessment_id, points FROM assessment_pupils "
      "WHERE assessment_id = ANY($1::bigint[]) "
      "AND points IS NOT NULL ORDER BY assessment_id, position",
      {Text(ids)}, "reading the points of the school's assessments",
      ReadEach<models::AssessedPoints, ReadAssessedPoints>);
}

common::Result<std::vector<models::AssessedPoints>> GetAssessedPoints(
    Reader reader, const std::vector<std::int64_t>& assessment_ids) {
  return Read(reader, QueryAssessedPoints(assessment_ids));
}

// Copying the values means later edits to the class or template leave the assessment as it was.
// The two tables are narrowed to one row each by owner and ID; if either is missing, the statement
// inserts nothing and the database reports no error.
Statement CreateAssessment(std::int64_t userID, std::int64_t id, std::int64_t classID,
                           std::int64_t templateID) {
  return {
      "INSERT INTO assessments (id, user_id, class_id, class_name, template_id, "
      "template_name, header, criteria) "
      "SELECT $1, c.user_id, c.id, c.name, t.id, t.name, t.header, t.criteria "
      "FROM classes c, templates t "
      "WHERE c.user_id = $2 AND c.id = $3 AND t.user_id = $2 AND t.id = $4",
      {Int(id), Int(userID), Int(classID), Int(templateID)},
      "beginning an assessment"};
}

// Positions count from 0 without gaps: students with IDs 12, 15 and 20 become 0, 1 and 2.
// SetPupilPoints and SetPupilAbsent address a pupil by this position, not by student ID.
Statement AddPupils(std::int64_t userID, std::int64_t id, std::int64_t classID) {
  return {
      "INSERT INTO assessment_pupils (assessment_id, user_id, position, name) "
      "SELECT $1, user_id, row_number() OVER (ORDER BY id) - 1, name "
      "FROM students WHERE user_id = $2 AND class_id = $3",
      {Int(id), Int(userID), Int(classID)},
      "adding an assessment's pupils"};
}

// Points and absent are written together, so a pupil marked absent earlier stops counting as
// absent once points arrive.
Statement SetPupilPoints(std::int64_t userID, std::int64_t id, std::int64_t position,
                         const std::vector<std::int64_t>& points) {
  return {
      "UPDATE assessment_pupils SET points = $1, absent = false "
      "WHERE user_id = $2 AND assessment_id = $3 AND position = $4",
      {Json(common::json::EncodeIntArray(points)), Int(userID), Int(id), Int(position)},
      "storing a pupil's points"};
}

// Points become NULL, not an empty array, because the count of assessed pupils tests for NULL.
Statement SetPupilAbsent(std::int64_t userID, std::int64_t id, std::int64_t position) {
  return {
      "UPDATE assessment_pupils SET points = NULL, absent = true "
      "WHERE user_id = $1 AND assessment_id = $2 AND position = $3",
      {Int(userID), Int(id), Int(position)},
      "marking a pupil absent"};
}

// Works once per assessment: after template_id is set, the IS NULL condition no longer matches, so
// a second call can't replace the template. The header and criteria are overwritten with the
// template's; the pupils' points are not touched.
Statement AdoptTemplate(std::int64_t userID, std::int64_t id, std::int64_t templateID) {
  return {
      "UPDATE assessments a SET template_id = t.id, template_name = t.name, "
      "header = t.header, criteria = t.criteria FROM templates t "
      "WHERE a.user_id = $1 AND a.id = $2 AND a.template_id IS NULL "
      "AND t.user_id = $1 AND t.id = $3",
      {Int(userID), Int(id), Int(templateID)},
      "naming the template of earlier points"};
}

Statement SetAnalysisNote(std::int64_t userID, std::int64_t id, models::AnalysisNote note,
                          std::string_view text) {
  // One statement per note: the column is the statement's, never the caller's text.
  static constexpr const char* kStatements[] = {
      "UPDATE assessments SET difficulties = $1 WHERE user_id = $2 AND id = $3",
      "UPDATE assessments SET causes = $1 WHERE user_id = $2 AND id = $3",
      "UPDATE assessments SET correction = $1 WHERE user_id = $2 AND id = $3",
  };
  // The note's numeric value picks the statement, so the enum's values must run from 0 to 2 in the
  // order of the array.
  return {kStatements[static_cast<std::size_t>(note)],
          {Text(text), Int(userID), Int(id)},
          "storing a note for the analysis"};
}

// As with the updates above, an ID the user does not own matches no row, and the statement
// succeeds without deleting anything.
Statement DeleteAssessment(std::int64_t userID, std::int64_t id) {
  return {"DELETE FROM assessments WHERE user_id = $1 AND id = $2",
          {Int(userID), Int(id)},
          "deleting an assessment"};
}

}  // namespace db
