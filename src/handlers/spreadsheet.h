#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "db/pool.h"
#include "http/client.h"

namespace handlers {

// Gathers a template's header and criteria and the class's students with
// their points, orders the workbook from the spreadsheet service at
// service_url and fetches it through client. Returns the workbook's bytes, or
// an error whose text can be shown to the teacher. Both requests together end
// within the client's time limits.
common::Result<std::string> UseTemplateGetData(db::Pool& db, http::Client& client,
                                               std::string_view service_url, std::int64_t chatID,
                                               std::int64_t classID, std::int64_t templateID);

}  // namespace handlers
