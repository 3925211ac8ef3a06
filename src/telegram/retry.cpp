/*
 * Decides from the kind of failure and the number of tries made whether a Bot API call is tried
 * again, and after what pause.
 */
#include "telegram/retry.h"

namespace telegram {

std::optional<std::chrono::milliseconds> RetryDelay(Failure failure, int retry_after_seconds,
                                                    int tries) {
  if (tries >= kMaxTries) return std::nullopt;
  switch (failure) {
    case Failure::kRefused:
    case Failure::kInterrupted:
      return std::nullopt;
    case Failure::kTooManyRequests:
      if (retry_after_seconds > kMaxRetryAfter.count()) return std::nullopt;
      // Without a pause named, a 429 is waited out like any transient failure.
      if (retry_after_seconds > 0) return std::chrono::seconds(retry_after_seconds);
      [[fallthrough]];
    case Failure::kTransient:
      // tries counts from 1: 1 gives 500 ms, 2 gives 1000 ms, and 3 has already returned above.
      return std::chrono::milliseconds(500) * (1 << (tries - 1));
  }
  return std::nullopt;
}

}  // namespace telegram
