#pragma once

#include <cstdint>
#include <vector>

#include "handlers/outcome.h"
#include "models/records.h"

namespace handlers {

// The class list: "Add Class" and "Remove Class" first, then one numbered line
// and one "Manage" button per class, in the order given.
Reply ClassListScreen(const std::vector<models::Class>& classes);

// The card of a class with its numbered students. The buttons carry the ID
// the card was asked for; the text shows the record as read, which is the
// zero record when the user has no such class.
Reply ClassCardScreen(std::int64_t classID, const models::Class& record,
                      const std::vector<models::Student>& students);

}  // namespace handlers
