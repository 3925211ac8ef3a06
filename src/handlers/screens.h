#pragma once

#include <cstdint>

#include "common/error.h"
#include "db/pool.h"
#include "handlers/outcome.h"

namespace handlers {

// Reads what a screen shows and builds it: the class list, a class card (of
// the zero record when the teacher has no such class), the template list or
// a template card.
common::Result<Reply> LoadScreen(db::Pool& db, std::int64_t user, const Screen& screen);

}  // namespace handlers
