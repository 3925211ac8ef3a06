#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "db/pool.h"
#include "handlers/texts.h"
#include "http/client.h"

namespace handlers {

// Gathers an assessment's header, criteria and pupils with their points (or
// their absence), orders its workbook from the spreadsheet service at
// service_url with the words of the teacher's language, and fetches it
// through client. Returns the workbook's bytes, or an error whose text can be
// shown to the teacher. Both requests together end within the client's time
// limits.
common::Result<std::string> UseTemplateGetData(db::Pool& db, http::Client& client,
                                               std::string_view service_url, std::int64_t chatID,
                                               std::int64_t assessmentID, Language language);

}  // namespace handlers
