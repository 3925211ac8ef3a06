#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/query.h"
#include "db/reader.h"
#include "db/statement.h"
#include "models/records.h"

// Assessments: each use of a template on a class, with its pupils' points.
// Every statement is scoped by the owner, so another teacher's assessment is
// as missing as one that never existed.
namespace db {

// An ID for an assessment about to begin (its stage names it, in the same
// transaction as its rows). The query gives nothing when the sequence gives
// no row, which NextAssessmentID reports as not found.
Query<std::optional<std::int64_t>> QueryNextAssessmentID();
common::Result<std::int64_t> NextAssessmentID(Reader reader);

// The assessment with its counts of pupils: nothing when the user has none by
// that id, which GetAssessment reports as not found (NotFound).
Query<std::optional<models::Assessment>> QueryAssessment(std::int64_t userID, std::int64_t id);
common::Result<models::Assessment> GetAssessment(Reader reader, std::int64_t userID,
                                                 std::int64_t id);
// The user's assessments, newest first: all, or those of one class or one template.
struct AssessmentsOf {
  std::optional<std::int64_t> class_id;
  std::optional<std::int64_t> template_id;
};
Query<std::vector<models::Assessment>> QueryAssessments(std::int64_t userID,
                                                        const AssessmentsOf& of);
common::Result<std::vector<models::Assessment>> GetAssessments(Reader reader, std::int64_t userID,
                                                               const AssessmentsOf& of);
// The newest assessment of a template on a class, or, where the template is
// unknown, of the class's earlier points; nothing when there is none.
Query<std::optional<models::Assessment>> QueryNewestAssessment(std::int64_t userID,
                                                               std::int64_t classID,
                                                               std::int64_t templateID);
common::Result<std::optional<models::Assessment>> FindAssessment(Reader reader, std::int64_t userID,
                                                                 std::int64_t classID,
                                                                 std::int64_t templateID);
// The pupils in their order.
Query<std::vector<models::Pupil>> QueryPupils(std::int64_t userID, std::int64_t assessmentID);
common::Result<std::vector<models::Pupil>> GetPupils(Reader reader, std::int64_t userID,
                                                     std::int64_t assessmentID);

// The school's summary, for the head teachers: the only reads across every
// teacher's assessments. The days and headers the assessments began with,
// each with how many did.
Query<std::vector<models::SeenHeader>> QuerySchoolHeaders();
common::Result<std::vector<models::SeenHeader>> GetSchoolHeaders(Reader reader);
// Every assessment of the school year that begins on 1 September of
// school_year, with its teacher's name, in the order they began. The query
// wants a year from 1 to 9999; GetSchoolAssessments gives none for any other.
Query<std::vector<models::SchoolAssessment>> QuerySchoolAssessments(int school_year);
common::Result<std::vector<models::SchoolAssessment>> GetSchoolAssessments(Reader reader,
                                                                           int school_year);
// The points of every pupil with points of the assessments, by assessment
// and then in the pupils' order.
Query<std::vector<models::AssessedPoints>> QueryAssessedPoints(
    const std::vector<std::int64_t>& assessment_ids);
common::Result<std::vector<models::AssessedPoints>> GetAssessedPoints(
    Reader reader, const std::vector<std::int64_t>& assessment_ids);

// Begins an assessment of a template on a class: the class's and the
// template's names, the header and the criteria are copied, and the class's
// students become its pupils, in ascending student ID.
Statement CreateAssessment(std::int64_t userID, std::int64_t id, std::int64_t classID,
                           std::int64_t templateID);
Statement AddPupils(std::int64_t userID, std::int64_t id, std::int64_t classID);
// A pupil's points, which make them present.
Statement SetPupilPoints(std::int64_t userID, std::int64_t id, std::int64_t position,
                         const std::vector<std::int64_t>& points);
// An absent pupil has no points.
Statement SetPupilAbsent(std::int64_t userID, std::int64_t id, std::int64_t position);
// Gives earlier points, whose template was unknown, the template a mark sheet
// button named.
Statement AdoptTemplate(std::int64_t userID, std::int64_t id, std::int64_t templateID);
// One of the teacher's notes for the analysis; an empty text clears it.
Statement SetAnalysisNote(std::int64_t userID, std::int64_t id, models::AnalysisNote note,
                          std::string_view text);
Statement DeleteAssessment(std::int64_t userID, std::int64_t id);

}  // namespace db
