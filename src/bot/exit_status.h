#pragma once

#include "common/error.h"

namespace bot {

// The exit statuses a service manager acts on. A failure worth a restart (the
// database or the Bot API out of reach) ends the process with 1; one that
// only the operator can mend (a malformed setting, a token Telegram refuses,
// a database role without the rights on the bot's tables) with 2, which the
// unit does not restart: a loop of restarts would mend nothing and bury the
// cause in the journal.
inline constexpr int kTransientFailure = 1;
inline constexpr int kPermanentFailure = 2;

inline int ExitStatusFor(const common::Error& error) {
  bool refused_token = error.kind == common::ErrorKind::kTelegram && error.http_status == 401;
  bool no_rights = error.sqlstate == "42501";  // insufficient_privilege
  return refused_token || no_rights ? kPermanentFailure : kTransientFailure;
}

}  // namespace bot
