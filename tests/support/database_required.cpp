/*
 * Reads the environment on each call; only the exact value "1" makes the database required, so
 * unset, empty or "true" does not.
 */
#include "support/database_required.h"

#include <cstdlib>
#include <string_view>

namespace testsupport {

bool DatabaseRequired() {
  const char* value = std::getenv("MARKBOT_REQUIRE_DATABASE");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace testsupport
