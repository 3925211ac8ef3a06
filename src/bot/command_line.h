#pragma once

#include <cstdint>
#include <optional>

#include "common/error.h"

namespace bot {

// What the bot's command line asks for, PostgreSQL's tools aside (they take
// every argument after theirs; see pg_tools.h).
struct CommandLine {
  bool help = false;     // --help or -h
  bool version = false;  // --version
  bool apply_schema = false;
  bool run = false;  // with --apply-schema: the bot once the schema is applied
  bool check = false;
  std::optional<std::int64_t> erase_user;
};

// Reads the arguments after the program's name. --help and --version end the
// reading where they stand, so an argument before them that is wrong is still
// refused and one after them is not looked at. A refusal's text is the line
// to print after "bot: ".
common::Result<CommandLine> ParseCommandLine(int argc, char** argv);

}  // namespace bot
