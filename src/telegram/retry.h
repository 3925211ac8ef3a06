#pragma once

#include <chrono>
#include <optional>

namespace telegram {

// How one try of a Bot API call failed, as far as trying again goes.
enum class Failure {
  kRefused,          // the Bot API refused the request itself (a 4xx): never tried again
  kTooManyRequests,  // HTTP 429: Telegram names the pause in retry_after
  kTransient,        // a 5xx, a reply that is not the Bot API's, a broken or timed-out connection
  kInterrupted,      // cut short on purpose
};

// The limits of one Bot API call. call and document bound a call with all its
// tries. A held poll moves no byte for its time-out, so getUpdates is given
// its poll time-out plus the stall limit in all.
struct Limits {
  std::chrono::seconds connect{10};
  std::chrono::seconds stall{30};  // give up when no byte moves for this long
  std::chrono::seconds call{60};
  std::chrono::seconds document{120};  // a sendDocument in all
  // answerCallbackQuery, tried once: it only stops a button's spinner, and
  // Telegram refuses an answer that comes late.
  std::chrono::seconds answer{5};
};

inline constexpr int kMaxTries = 3;
// Telegram's pause is waited for when it is at most this long; a longer one
// fails the call, since every teacher waits while the loop does.
inline constexpr std::chrono::seconds kMaxRetryAfter{30};

// The pause before the next try after `tries` tries, or nothing when the call
// is not tried again: a refusal never is, a 429 after the pause Telegram
// names (when it names one of at most kMaxRetryAfter), anything else
// transient after 0.5 s, then 1 s.
std::optional<std::chrono::milliseconds> RetryDelay(Failure failure, int retry_after_seconds,
                                                    int tries);

}  // namespace telegram
