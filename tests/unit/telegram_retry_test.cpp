/*
 * Goes through a table of failures to check how long RetryDelay waits before the next try, where
 * nullopt means that the call is given up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "telegram/retry.h"

namespace {

using namespace std::chrono_literals;
using telegram::Failure;
using telegram::RetryDelay;

TEST(RetryDelay, TransientFailuresAreTriedTwiceMoreAndRefusalsNever) {
  struct {
    const char* name;
    Failure failure;
    // In seconds, 0 when no pause was named: 4 gives 4000ms, 30 is still waited for and 31 ends
    // the call.
    int retry_after;
    // Counts the try that just failed. The delay doubles from 500ms to 1000ms, and a third failure
    // is final even with a pause named.
    int tries;
    std::optional<std::chrono::milliseconds> delay;
  } cases[] = {
      {"a 5xx or broken connection, first", Failure::kTransient, 0, 1, 500ms},
      {"a 5xx or broken connection, second", Failure::kTransient, 0, 2, 1000ms},
      {"a 5xx or broken connection, third", Failure::kTransient, 0, 3, std::nullopt},
      {"a 429 waits the pause Telegram names", Failure::kTooManyRequests, 4, 1, 4000ms},
      {"a 429 of the longest pause waited for", Failure::kTooManyRequests, 30, 2, 30000ms},
      {"a 429 asking for longer fails the call", Failure::kTooManyRequests, 31, 1, std::nullopt},
      {"a 429 naming no pause backs off", Failure::kTooManyRequests, 0, 1, 500ms},
      {"a 429 after the last try", Failure::kTooManyRequests, 1, 3, std::nullopt},
      {"a 400 or 403 is the request's fault", Failure::kRefused, 0, 1, std::nullopt},
      {"a stopped client", Failure::kInterrupted, 0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RetryDelay(c.failure, c.retry_after, c.tries), c.delay);
  }
}

}  // namespace
