#include "bot/loop.h"

#include <fmt/format.h>

#include <exception>

#include "bot/exit_status.h"
#include "bot/routes.h"
#include "common/log.h"
#include "common/text.h"
#include "db/lock.h"
#include "db/updates.h"
#include "db/users.h"
#include "handlers/limits.h"

namespace bot {
namespace {

// A name longer than Telegram's own (64 characters each) is cut: the
// summary's rows have room for it, the store for anything.
constexpr std::size_t kMaxNameUnits = 150;

// What the loop knows of the sender before reading their row.
void Sender(handlers::Request& request, std::string_view name, const Context& ctx) {
  // A NUL would cut the stored name short, and the next update would find it
  // changed and write it again.
  request.name = common::Shorten(common::TrimSpace(handlers::WithoutNul(name)), kMaxNameUnits);
  request.head_teacher = ctx.head_teachers && ctx.head_teachers->contains(request.user);
}

// The user's row into the request; false when it could not be read. The
// request keeps the language of the app until a stored one is read. Gives
// the name stored with the row.
common::Result<std::string> ReadUser(db::Reader db, handlers::Request& request) {
  ASSIGN_OR_RETURN(auto user, db::GetUserByUserID(db, request.user));
  request.registered = user.has_value();
  request.stage = user ? std::move(user->Stage) : std::string();
  if (!user) return std::string();
  if (auto stored = handlers::ParseLanguage(user->Language)) request.language = *stored;
  return std::move(user->Name);
}

// A teacher's name is kept as their profile has it now, with what the update writes.
void KeepNameCurrent(const handlers::Request& request, const std::string& stored,
                     handlers::Outcome& outcome) {
  if (!request.registered || request.name.empty() || request.name == stored) return;
  outcome.writes.push_back(db::SetNameByUserID(request.user, request.name));
}

void HandleMessage(const telegram::Update& update, Executor& executor, const Context& ctx) {
  const telegram::Message& message = update.message ? *update.message : *update.edited_message;
  handlers::Request request;
  request.edited = !update.message;
  request.update_id = update.update_id;
  request.user = message.chat_id;
  request.text = message.text;
  request.language = handlers::LanguageOfApp(message.language_code, ctx.default_language);
  Sender(request, message.sender_name, ctx);
  if (message.document) {
    request.document = handlers::Request::SentFile{
        message.document->file_id, message.document->file_name, message.document->file_size};
  }
  if (message.contact) {
    request.has_contact = true;
    request.contact_user_id = message.contact->user_id;
    request.contact_allowed =
        !ctx.allowed_phones || ctx.allowed_phones->Allows(message.contact->phone_number);
  }
  // Without its database the bot stops, and the unconfirmed message comes
  // again after the restart.
  auto stored_name = ReadUser(ctx.db, request);
  if (!stored_name) common::Fatal(stored_name.error().Logged(), ExitStatusFor(stored_name.error()));
  handlers::Outcome outcome = TakeMessage(request, ctx.db);
  if (!request.edited) KeepNameCurrent(request, *stored_name, outcome);
  if (auto performed = executor.Perform(request, outcome, update.update_id, /*is_message=*/true);
      !performed) {
    common::Fatal(performed.error().Logged(), ExitStatusFor(performed.error()));
  }
}

void HandleCallback(const telegram::Update& update, Executor& executor, const Context& ctx) {
  const telegram::CallbackQuery& query = *update.callback_query;
  handlers::Request request;
  request.update_id = update.update_id;
  request.user = query.from_id;
  request.text = query.data;
  request.message_id = query.message_id;
  request.language = handlers::LanguageOfApp(query.language_code, ctx.default_language);
  Sender(request, query.sender_name, ctx);
  // The presser's row gives the stage and the language of the notice and the
  // replies; a failed read counts as a stage that matches nothing, in the
  // language of the presser's app.
  auto stored_name = ReadUser(ctx.db, request);
  // A head teacher's rights need the row that shows them registered.
  if (!stored_name) request.head_teacher = false;
  handlers::Outcome outcome;
  if (const CallbackRoute* route =
          FindCallbackRoute(query.data, [&]() -> const std::string& { return request.stage; })) {
    outcome = route->step(request, ctx.db);
  }
  // The step only read, so the press is still answered at once. Without an
  // answer of the step's, the notice shows the button's data, which is
  // English: a teacher who reads Russian or Kazakh gets the press answered
  // without one.
  std::string notice = outcome.press_answer
                           ? handlers::Render(request.language, *outcome.press_answer)
                       : request.language == handlers::Language::kEnglish ? query.data
                                                                          : "";
  if (auto answered = ctx.bot.AnswerCallbackQuery(query.id, notice); !answered) {
    common::Log(answered.error().Logged(), common::Priority::kWarning);
  }
  if (stored_name) KeepNameCurrent(request, *stored_name, outcome);
  // A press is served whatever its store failures, which are logged, unless
  // another process of the bot took over.
  if (auto performed = executor.Perform(request, outcome, update.update_id, /*is_message=*/false);
      !performed && performed.error().sqlstate == db::kFencedState) {
    common::Fatal(performed.error().Logged());
  }
}

// The bot serves people one by one: a group's or a channel's chat is no
// teacher, so it gets no reply and nothing is stored for it. Other kinds of
// update are dropped too.
bool Served(const telegram::Update& update) {
  auto is_private = [](const std::optional<telegram::Message>& message) {
    return message && message->chat_type == "private";
  };
  return is_private(update.message) || is_private(update.edited_message) || update.callback_query;
}

// Handles one update to the end. Nothing a step throws escapes: it is logged
// and the loop goes on.
void HandleUpdate(const telegram::Update& update, Executor& executor, const Context& ctx) {
  try {
    if (update.message || update.edited_message) {
      HandleMessage(update, executor, ctx);
    } else if (update.callback_query) {
      HandleCallback(update, executor, ctx);
    }
  } catch (const std::exception& error) {
    // The operator's guide quotes these two lines.
    common::Logf(common::Priority::kError, "update {} was dropped after an unexpected failure: {}",
                 update.update_id, error.what());
  } catch (...) {
    common::Logf(common::Priority::kError, "update {} was dropped after an unexpected failure",
                 update.update_id);
  }
}

// The updates a previous run took: every one up to the last it recorded, read
// when the first update arrives. They come first, so the first newer update
// ends the check.
class TakenBefore {
 public:
  // Whether update_id was taken before; an error when the record is unreadable.
  common::Result<bool> Contains(db::Reader db, std::int64_t bot_id, std::int64_t update_id) {
    if (!read_) {
      ASSIGN_OR_RETURN(auto last, db::GetLastTakenUpdate(db, bot_id));
      checking_ = last.has_value();
      last_ = last.value_or(0);
      read_ = true;
    }
    if (checking_ && update_id <= last_) return true;
    checking_ = false;
    return false;
  }

 private:
  bool read_ = false;
  bool checking_ = false;  // until the first update after last_
  std::int64_t last_ = 0;
};

// The kind of a served update, as the metrics label it.
const char* Kind(const telegram::Update& update) {
  if (update.message) return "message";
  if (update.edited_message) return "edited_message";
  return "callback_query";
}

// Whether the time the loop has after a stop was asked for is up.
bool StopTimeIsUp(const LoopGuards& guards) {
  auto raised = guards.stop.raised_at();
  return raised && common::StopSignal::Clock::now() > *raised + guards.stop_budget;
}

// A failure of the database before a message is taken ends the process like
// the registration test does: the unconfirmed message comes again after the
// restart. A press is still served, its store failures logged.
void DatabaseFailed(const telegram::Update& update, const common::Error& error,
                    const Context& ctx) {
  ctx.metrics.Count(common::metric::kDatabaseErrors);
  if (update.message) common::Fatal(error.Logged(), ExitStatusFor(error));
  common::Log(error.Logged(), common::Priority::kError);
}

[[noreturn]] void TookOver(const Context& ctx) {
  // The operator's guide quotes this line.
  common::Fatal(fmt::format(
      "another process of this bot (id {}) took over its database; this one stops", ctx.bot_id));
}

// While no update comes, the lock is looked at too (no round trip while its
// connection stands), so that a process whose lock was lost to another stops
// polling beside it. A failing database is the next update's business.
void TakenOver(const LoopGuards& guards, const Context& ctx) {
  if (auto held = guards.lock.Hold(); held && !*held) TookOver(ctx);
}

}  // namespace

void Run(telegram::Poller& poller, const Context& ctx, const LoopGuards& guards,
         ServiceManager& service) {
  TakenBefore taken_before;
  Executor executor(ctx);
  for (;;) {
    auto update = poller.Next(service.wake_interval());
    if (poller.polling()) service.Ready();
    service.Feed();
    if (!update) {
      if (poller.finished()) return;
      TakenOver(guards, ctx);
      continue;
    }
    if (StopTimeIsUp(guards)) {
      // The operator's guide quotes this line.
      common::Logf(common::Priority::kWarning,
                   "stopping: update {} and any fetched after it are left for the next start",
                   update->update_id);
      return;
    }
    // What is dropped changes nothing when it comes again.
    if (!Served(*update)) {
      ctx.metrics.Count(common::metric::kUpdates, {"dropped"});
      poller.Confirm(update->update_id);
      continue;
    }
    if (auto held = guards.lock.Hold(); !held) {
      DatabaseFailed(*update, held.error(), ctx);
    } else if (!*held) {
      TookOver(ctx);
    }
    auto taken = taken_before.Contains(ctx.db, ctx.bot_id, update->update_id);
    if (!taken) {
      DatabaseFailed(*update, taken.error(), ctx);
    } else if (*taken) {
      // The operator's guide quotes this line.
      common::Logf("update {} was taken before the restart; skipped", update->update_id);
      poller.Confirm(update->update_id);
      continue;
    }
    auto began = std::chrono::steady_clock::now();
    HandleUpdate(*update, executor, ctx);
    ctx.metrics.Count(common::metric::kUpdates, {Kind(*update)});
    ctx.metrics.Observe(common::metric::kUpdateDuration, std::chrono::steady_clock::now() - began);
    poller.Confirm(update->update_id);
  }
}

}  // namespace bot
