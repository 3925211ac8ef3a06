/*
 * Reads the arguments in one pass from left to right, then refuses combinations of modes that do
 * not go together.
 */
#include "bot/command_line.h"

#include <string>
#include <string_view>

#include "common/text.h"

namespace bot {

common::Result<CommandLine> ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      return line;
    }
    if (arg == "--version") {
      line.version = true;
      return line;
    }
    if (arg == "--apply-schema") {
      line.apply_schema = true;
    } else if (arg == "--run") {
      line.run = true;
    } else if (arg == "--check") {
      line.check = true;
    } else if (arg == "--erase-user") {
      // A missing number and a malformed one end in the same refusal; the bound is tested before
      // the next argument is read.
      auto id = i + 1 < argc ? common::ParseInt64(argv[i + 1]) : std::nullopt;
      if (!id) {
        return common::Fail(common::ErrorKind::kInvalid,
                            "--erase-user needs a Telegram ID (a whole number); see --help");
      }
      line.erase_user = *id;
      // Steps over the number, which would otherwise be refused as an unknown argument.
      ++i;
    } else {
      return common::Fail(common::ErrorKind::kInvalid,
                          "unknown argument \"" + std::string(arg) + "\"; see --help");
    }
  }
  // "--check --apply-schema" counts 2 and is refused; no arguments at all count 0 and pass.
  if ((line.run && !line.apply_schema) ||
      int(line.apply_schema) + int(line.check) + int(line.erase_user.has_value()) > 1) {
    return common::Fail(
        common::ErrorKind::kInvalid,
        "--run goes with --apply-schema; --check and --erase-user go alone; see --help");
  }
  return line;
}

}  // namespace bot
