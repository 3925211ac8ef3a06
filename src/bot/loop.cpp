#include "bot/loop.h"

#include <fmt/format.h>

#include <exception>

#include "bot/routes.h"
#include "common/log.h"
#include "db/updates.h"
#include "db/users.h"
#include "handlers/menu.h"

namespace bot {
namespace {

void HandleUnregistered(const telegram::Message& message, const handlers::Context& ctx) {
  std::int64_t user = message.chat_id;
  if (message.contact) {
    // Only the sender's own contact proves the number; someone else's gets nothing.
    if (message.contact->user_id != user) return;
    auto result = handlers::RegisterUser(user, ctx);
    if (!result.menu) common::Log(result.menu.error().text);
    if (!result.insert) common::Log(result.insert.error().text);
    return;
  }
  if (auto sent = handlers::SendPhoneNumberButton(user, ctx.bot); !sent) {
    (void)ctx.bot.SendMessage(user, handlers::kSomethingWentWrong);
    common::Logf("An error occured: {}", sent.error().text);
  }
}

void HandleMessage(const telegram::Update& update, bool registered, const handlers::Context& ctx) {
  const telegram::Message& message = *update.message;
  std::int64_t user = message.chat_id;
  if (!registered) return HandleUnregistered(message, ctx);

  handlers::Request request;
  request.user = user;
  request.text = message.text;
  if (auto stage = db::GetStageByUserID(ctx.db, user)) {
    request.stage = std::move(*stage);
  } else {
    common::Log(stage.error().text);
  }
  if (const MessageRoute* route = FindMessageRoute(request.text, request.stage)) {
    route->step(request, ctx);
  }
}

void HandleCallback(const telegram::Update& update, const handlers::Context& ctx) {
  const telegram::CallbackQuery& query = *update.callback_query;
  if (auto answered = ctx.bot.AnswerCallbackQuery(query.id, query.data); !answered) {
    common::Log(answered.error().text);
  }
  handlers::Request request;
  request.user = query.from_id;
  request.text = query.data;
  request.message_id = query.message_id;
  auto read_stage = [&] {
    // A failed read counts as a stage that matches nothing.
    request.stage = db::GetStageByUserID(ctx.db, query.from_id).value_or("");
    return request.stage;
  };
  if (const CallbackRoute* route = FindCallbackRoute(query.data, read_stage)) {
    route->step(request, ctx);
  }
}

// The bot serves people one by one: a group's or a channel's chat is no
// teacher, so it gets no reply and nothing is stored for it. Other kinds of
// update are dropped too.
bool Served(const telegram::Update& update) {
  return (update.message && update.message->chat_type == "private") || update.callback_query;
}

// Handles one update to the end: the registration gate and routing for a
// message (registered: whether its sender is), the answer and routing for a
// button press. Nothing a route throws escapes: it is logged and the loop
// goes on.
void HandleUpdate(const telegram::Update& update, bool registered, const handlers::Context& ctx) {
  try {
    if (update.message) {
      HandleMessage(update, registered, ctx);
    } else if (update.callback_query) {
      HandleCallback(update, ctx);
    }
  } catch (const std::exception& error) {
    common::Logf("update {} was dropped after an unexpected failure: {}", update.update_id,
                 error.what());
  } catch (...) {
    common::Logf("update {} was dropped after an unexpected failure", update.update_id);
  }
}

// The updates a previous run took: every one up to the last it recorded, read
// when the first update arrives. They come first, so the first newer update
// ends the check.
class TakenBefore {
 public:
  // Whether update_id was taken before; an error when the record is unreadable.
  common::Result<bool> Contains(db::Pool& db, std::int64_t bot_id, std::int64_t update_id) {
    if (!read_) {
      auto last = db::GetLastTakenUpdate(db, bot_id);
      if (!last) return common::Fail(last.error());
      checking_ = last->has_value();
      last_ = last->value_or(0);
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

// Records the update as taken unless a previous run took it: true when it is
// to be handled.
common::Result<bool> Take(db::Pool& db, std::int64_t bot_id, TakenBefore& taken_before,
                          std::int64_t update_id) {
  auto taken = taken_before.Contains(db, bot_id, update_id);
  if (!taken) return common::Fail(taken.error());
  if (*taken) return false;
  if (auto recorded = db::RecordTakenUpdate(db, bot_id, update_id); !recorded) {
    return common::Fail(recorded.error());
  }
  return true;
}

// Whether the time the loop has after a stop was asked for is up.
bool StopTimeIsUp(const LoopGuards& guards) {
  auto raised = guards.stop.raised_at();
  return raised && common::StopSignal::Clock::now() > *raised + guards.stop_budget;
}

// A failure of the database before a message is taken ends the process like
// the registration test does: the unconfirmed message comes again after the
// restart. A press is still served, its store failures logged.
void DatabaseFailed(const telegram::Update& update, const common::Error& error) {
  if (update.message) common::Fatal(error.text);
  common::Log(error.text);
}

}  // namespace

void Run(telegram::Poller& poller, const handlers::Context& ctx, const LoopGuards& guards) {
  TakenBefore taken_before;
  while (auto update = poller.Next()) {
    if (StopTimeIsUp(guards)) {
      common::Logf("stopping: update {} and any fetched after it are left for the next start",
                   update->update_id);
      return;
    }
    // What is dropped changes nothing when it comes again.
    if (!Served(*update)) {
      poller.Confirm(update->update_id);
      continue;
    }
    if (auto held = guards.lock.Hold(); !held) {
      DatabaseFailed(*update, held.error());
    } else if (!*held) {
      common::Fatal(
          fmt::format("another process of this bot (id {}) took over its database; this one stops",
                      guards.bot_id));
    }
    // The registration test comes before the taking is recorded, so that a
    // failure here leaves the message to the next start instead of skipping it.
    bool registered = false;
    if (update->message) {
      auto exists = db::UserExistsByUserID(ctx.db, update->message->chat_id);
      if (!exists) common::Fatal(exists.error().text);
      registered = *exists;
    }
    auto take = Take(ctx.db, guards.bot_id, taken_before, update->update_id);
    if (!take) {
      DatabaseFailed(*update, take.error());
    } else if (!*take) {
      common::Logf("update {} was taken before the restart; skipped", update->update_id);
      poller.Confirm(update->update_id);
      continue;
    }
    poller.Confirm(update->update_id);
    HandleUpdate(*update, registered, ctx);
  }
}

}  // namespace bot
