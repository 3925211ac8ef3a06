#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "db/pool.h"

namespace db {

// The bot's tables as db/schema.sql defines them, built into the program so
// that the schema an operator applies is always the one this bot expects.
std::string_view SchemaSql();

// Creates the tables that are missing and adds what a newer schema brings, on
// the database conninfo names; harmless to repeat. Two runs at once wait for
// each other instead of racing on the same CREATE statements. Connecting and
// the answer are bounded by limits, like every statement of the bot.
common::Status ApplySchema(const std::string& conninfo, const Limits& limits = {});

}  // namespace db
