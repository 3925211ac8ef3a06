#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "db/pool.h"

namespace handlers {

// Gathers an assessment's header, criteria and pupils with their points (or
// their absence), orders the workbook from the spreadsheet service at
// service_url and fetches it. Returns the workbook's bytes, or an error whose
// text can be shown to the teacher. Blocks until both exchanges end.
common::Result<std::string> UseTemplateGetData(db::Pool& db, std::string_view service_url,
                                               std::int64_t chatID, std::int64_t assessmentID);

}  // namespace handlers
