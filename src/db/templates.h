#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/pool.h"
#include "models/records.h"

namespace db {

// The user's templates in ascending ID; one still without criteria comes with
// empty Criteria.
common::Result<std::vector<models::Template>> GetTemplatesByUserID(Pool& pool, std::int64_t chatID);

// Another user's template is as missing as one that never existed: both give
// the error "template with ID<id>doesn't exist" of kind kNoRow.
common::Result<models::Template> GetTemplateByUserID(Pool& pool, std::int64_t chatID,
                                                     std::int64_t id);

// Stores Name, UserID and Header (criteria stay NULL); returns the new ID.
common::Result<std::int64_t> AddTemplateStageFirst(Pool& pool, const models::Template& tmpl);

// Stores Criteria for the template ID of user UserID; returns its name, or the
// no-row error when the user has no such template.
common::Result<std::string> AddTemplateStageSecond(Pool& pool, const models::Template& tmpl);

// Whether a template was removed.
common::Result<bool> DeleteTemplate(Pool& pool, std::int64_t templateID, std::int64_t userID);

// Removes the template only while its criteria were never stored, so that
// abandoning a half-made template can never take a finished one with it.
common::Result<bool> DeleteIncompleteTemplate(Pool& pool, std::int64_t templateID,
                                              std::int64_t userID);

// The text of the error for a template the user does not have.
std::string MissingTemplateText(std::int64_t id);

}  // namespace db
