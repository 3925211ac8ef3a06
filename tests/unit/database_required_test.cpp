/*
 * Checks when a missing test database may be skipped over and when it must fail the run. The
 * decision rests on one environment variable, which is state shared by the whole process, so each
 * test sets it through a scoped guard that restores the earlier value on exit. One test runs
 * through the variable's values; the other catches the failure itself.
 */
#include "support/database_required.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace testsupport {
namespace {

// Sets MARKBOT_REQUIRE_DATABASE for one test and puts back what was there.
class RequireDatabase {
 public:
  explicit RequireDatabase(const char* value) {
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(kName)) old_ = old;
    if (value) {
      setenv(kName, value, 1);
    } else {
      unsetenv(kName);
    }
  }
  ~RequireDatabase() {
    if (old_) {
      setenv(kName, old_->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }

 private:
  static constexpr char kName[] = "MARKBOT_REQUIRE_DATABASE";
  // Empty means the variable was unset, which differs from being set to an empty text; the
  // destructor then unsets it again.
  std::optional<std::string> old_;
};

TEST(DatabaseRequired, OnlyTheValueOneRequiresTheDatabase) {
  struct Case {
    const char* value;
    bool required;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    RequireDatabase env(c.value);
    EXPECT_EQ(DatabaseRequired(), c.required);
  }
}

// Has a function of its own because a fatal failure returns from the function it occurs in.
void FindNoDatabase() { MARKBOT_SKIP_OR_FAIL_WITHOUT_DATABASE("TEST_DATABASE_URL is not set"); }

TEST(DatabaseRequired, AMissingDatabaseFailsTheTestWhenItIsRequired) {
  RequireDatabase env("1");
  EXPECT_FATAL_FAILURE(FindNoDatabase(), "TEST_DATABASE_URL is not set");
}

}  // namespace
}  // namespace testsupport
