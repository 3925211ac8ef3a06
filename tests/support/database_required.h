#pragma once

#include <gtest/gtest.h>

namespace testsupport {

// Whether PostgreSQL must be there: scripts/test sets MARKBOT_REQUIRE_DATABASE=1,
// so that a suite that finds no database fails there instead of being counted
// as passed with every test skipped. A bare ctest run may skip them.
bool DatabaseRequired();

}  // namespace testsupport

// For a test, or its SetUp, that finds no PostgreSQL to run against: skips it,
// or fails it when the database is required. A macro because both end the
// calling function. `why` names what is missing.
#define MARKBOT_SKIP_OR_FAIL_WITHOUT_DATABASE(why)                      \
  do {                                                                  \
    if (::testsupport::DatabaseRequired()) {                            \
      GTEST_FAIL() << (why) << ", and MARKBOT_REQUIRE_DATABASE is set"; \
    } else {                                                            \
      GTEST_SKIP() << (why);                                            \
    }                                                                   \
  } while (false)
