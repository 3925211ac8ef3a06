#pragma once

#include <cstdint>

#include "common/error.h"
#include "db/reader.h"
#include "handlers/outcome.h"

namespace bot {

// Reads what a screen shows, after the update's writes, and builds it: the
// class list, a class card (of the zero record when the teacher has no such
// class), the template list, a template card, a list of assessments or an
// assessment's card. The executor shows it; steps only name it.
common::Result<handlers::Reply> LoadScreen(db::Reader db, std::int64_t user,
                                           const handlers::Screen& screen);

}  // namespace bot
