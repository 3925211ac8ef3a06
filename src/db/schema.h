#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "db/pool.h"

namespace db {

// One step of the road from an empty database to the tables this bot
// expects: db/schema/NNN_<name>.sql, built into the program. Each step is
// idempotent, and they are applied in the order of their numbers.
struct SchemaStep {
  int version;
  std::string_view name;
  std::string_view sql;
};
std::span<const SchemaStep> SchemaSteps();
// The version of the last step, which a database this bot can serve is at.
int LatestSchemaVersion();

// Brings the database conninfo names up to this bot's schema: every step it
// has not had yet, in order, in one transaction, recording each in
// schema_version. Harmless to repeat; two runs at once wait for each other.
// Connecting and every answer are bounded by limits, like every statement of
// the bot.
common::Status ApplySchema(const std::string& conninfo, const Limits& limits = {});

// The version the database is at (0 for one that never had a step); changes nothing.
common::Result<int> SchemaVersion(const std::string& conninfo, const Limits& limits = {});

}  // namespace db
