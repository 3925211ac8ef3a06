#include "bot/loop.h"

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

void HandleMessage(const telegram::Update& update, const handlers::Context& ctx) {
  const telegram::Message& message = *update.message;
  std::int64_t user = message.chat_id;
  auto registered = db::UserExistsByUserID(ctx.db, user);
  if (!registered) common::Fatal(registered.error().text);
  if (!*registered) return HandleUnregistered(message, ctx);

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
// message, the answer and routing for a button press. Nothing a route throws
// escapes: it is logged and the loop goes on.
void HandleUpdate(const telegram::Update& update, const handlers::Context& ctx) {
  try {
    if (update.message) {
      HandleMessage(update, ctx);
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
  common::Result<bool> Contains(db::Pool& db, std::int64_t update_id) {
    if (!read_) {
      auto last = db::GetLastTakenUpdate(db);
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
common::Result<bool> Take(db::Pool& db, TakenBefore& taken_before, std::int64_t update_id) {
  auto taken = taken_before.Contains(db, update_id);
  if (!taken) return common::Fail(taken.error());
  if (*taken) return false;
  if (auto recorded = db::RecordTakenUpdate(db, update_id); !recorded) {
    return common::Fail(recorded.error());
  }
  return true;
}

}  // namespace

void Run(telegram::Poller& poller, const handlers::Context& ctx) {
  TakenBefore taken_before;
  while (auto update = poller.Next()) {
    // What is dropped changes nothing when it comes again.
    if (!Served(*update)) {
      poller.Confirm(update->update_id);
      continue;
    }
    auto take = Take(ctx.db, taken_before, update->update_id);
    if (!take) {
      // Like the registration test: without its database the bot stops, and
      // the unconfirmed message comes again after the restart. A press is
      // still served, its store failures logged.
      if (update->message) common::Fatal(take.error().text);
      common::Log(take.error().text);
    } else if (!*take) {
      common::Logf("update {} was taken before the restart; skipped", update->update_id);
      poller.Confirm(update->update_id);
      continue;
    }
    poller.Confirm(update->update_id);
    HandleUpdate(*update, ctx);
  }
}

}  // namespace bot
