#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "handlers/request.h"
#include "handlers/screen.h"
#include "models/records.h"
#include "telegram/client.h"
#include "telegram/types.h"

namespace handlers {

inline constexpr std::string_view kClassesHeader = "-- Your classes -- \n\n";
inline constexpr std::string_view kNoClasses = "\t\tYou don't have classes.";
inline constexpr std::string_view kClassHeader = "-- Your class -- \n\n";
inline constexpr std::string_view kStudentsHeader = "\n\n-- Students --\n";

// The class list: "Add Class" and "Remove Class" first, then one numbered line
// and one "Manage" button per class, in the order given.
ScreenPart ClassListScreen(const std::vector<models::Class>& classes);

// The card of a class with its numbered students. The buttons carry the ID
// the card was asked for; the text shows the record as read, which is the
// zero record when the user has no such class.
ScreenPart ClassCardScreen(std::int64_t classID, const models::Class& record,
                           const std::vector<models::Student>& students);

// Screens: each reads the store, sends the screen and returns the first
// failure; they log nothing and leave the stage alone.
common::Status ShowClasses(std::int64_t chatID, const Context& ctx);
common::Status ShowClass(std::int64_t chatID, const Context& ctx, std::int64_t classID);

}  // namespace handlers
