#pragma once

#include <fmt/format.h>

#include <cstdint>

#include "common/error.h"
#include "common/log.h"
#include "common/metrics.h"
#include "handlers/language.h"
#include "handlers/outcome.h"
#include "telegram/client.h"

// What the update loop and the workers that deliver documents do alike with
// what they were told to send and with what failed.
namespace bot {

// Counts a failure of the database among the errors met.
inline void CountIfDatabase(common::Metrics& metrics, const common::Error& error) {
  if (error.kind == common::ErrorKind::kDatabase) metrics.Count(common::metric::kDatabaseErrors);
}

// Logs a failure as its kind and wording say, and counts it.
template <class What>
void Report(common::Metrics& metrics, const handlers::FailureOf<What>& failure,
            const common::Error& error) {
  // The operator's guide quotes the steps' wordings ("An error occured ...",
  // "Something went wrong ...").
  if (!failure.silent()) {
    common::Log(fmt::format(fmt::runtime(failure.format()), error.Logged()), failure.kPriority);
  }
  if (failure.kCounted == handlers::Counted::kDatabaseErrors) CountIfDatabase(metrics, error);
}

// Sends a reply in the teacher's language to their chat, in as many messages
// as its text and its keyboard need.
common::Status SendReply(telegram::Client& bot, std::int64_t chat, handlers::Language language,
                         const handlers::Reply& reply);

}  // namespace bot
