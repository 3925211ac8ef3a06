#pragma once

#include <optional>

namespace bot {

// `bot --pg-dump ARGS...`, `--pg-restore ARGS...` and `--psql ARGS...`:
// when the first argument is one of these, the process becomes that
// PostgreSQL program, run on DATABASE_URL's database; what comes back is the
// exit status of a run that could not start. Any other command line is none
// of these tools' and brings nullopt.
std::optional<int> RunPgTool(int argc, char** argv);

}  // namespace bot
