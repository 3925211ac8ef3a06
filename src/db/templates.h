#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/query.h"
#include "db/reader.h"
#include "db/statement.h"
#include "models/records.h"

// Templates. Reads run at once; writes are statements for the executor.
namespace db {

// The user's templates in ascending ID; one still without criteria comes with
// empty Criteria.
Query<std::vector<models::Template>> QueryTemplates(std::int64_t chatID);
common::Result<std::vector<models::Template>> GetTemplatesByUserID(Reader reader,
                                                                   std::int64_t chatID);

// Another user's template is as missing as one that never existed: both are
// not found (NotFound), with the text "template with ID<id>doesn't exist".
// As a query: nothing when the user has no template by that id.
Query<std::optional<models::Template>> QueryTemplate(std::int64_t chatID, std::int64_t id);
common::Result<models::Template> GetTemplateByUserID(Reader reader, std::int64_t chatID,
                                                     std::int64_t id);

// An ID for a template about to be made: the step that stores its header
// moves the teacher to a stage that names it, in the same transaction. The
// query gives nothing when the sequence gives no row, which NextTemplateID
// reports as not found.
Query<std::optional<std::int64_t>> QueryNextTemplateID();
common::Result<std::int64_t> NextTemplateID(Reader reader);

// Stores ID, Name, UserID and Header (criteria stay NULL).
Statement AddTemplateStageFirst(const models::Template& tmpl);

// Stores Criteria for the template ID of user UserID; returns its name.
Statement AddTemplateStageSecond(const models::Template& tmpl);

// A finished template's name, or its grade, quarter and exam type, replaced;
// its criteria are replaced by AddTemplateStageSecond. Kept assessments hold
// their own copies and do not change.
Statement UpdateTemplateName(const models::Template& tmpl);
Statement UpdateTemplateHeader(const models::Template& tmpl);

Statement DeleteTemplate(std::int64_t templateID, std::int64_t userID);

// Removes the template only while its criteria were never stored, so that
// abandoning a half-made template can never take a finished one with it.
Statement DeleteIncompleteTemplate(std::int64_t templateID, std::int64_t userID);

// The text of the error for a template the user does not have.
std::string MissingTemplateText(std::int64_t id);

}  // namespace db
