#include "bot/loop.h"

#include <exception>

#include "bot/routes.h"
#include "common/log.h"
#include "db/users.h"
#include "handlers/menu.h"

namespace bot {
namespace {

void HandleUnregistered(const telegram::Message& message, telegram::Client& bot) {
  std::int64_t user = message.chat_id;
  if (message.contact) {
    // Only the sender's own contact proves the number; someone else's gets nothing.
    if (message.contact->user_id != user) return;
    auto result = handlers::RegisterUser(user, bot);
    if (!result.menu) common::Log(result.menu.error().text);
    if (!result.insert) common::Log(result.insert.error().text);
    return;
  }
  if (auto sent = handlers::SendPhoneNumberButton(user, bot); !sent) {
    (void)bot.SendMessage(user, handlers::kSomethingWentWrong);
    common::Logf("An error occured: {}", sent.error().text);
  }
}

void HandleMessage(const telegram::Update& update, telegram::Client& bot) {
  const telegram::Message& message = *update.message;
  // The bot serves people one by one: a group's or a channel's chat is no
  // teacher, so it gets no reply and nothing is stored for it.
  if (message.chat_type != "private") return;
  std::int64_t user = message.chat_id;
  auto registered = db::UserExistsByUserID(user);
  if (!registered) common::Fatal(registered.error().text);
  if (!*registered) return HandleUnregistered(message, bot);

  handlers::Request request;
  request.user = user;
  request.text = message.text;
  request.update = &update;
  if (auto stage = db::GetStageByUserID(user)) {
    request.stage = std::move(*stage);
  } else {
    common::Log(stage.error().text);
  }
  if (const MessageRoute* route = FindMessageRoute(request.text, request.stage)) {
    route->step(request, bot);
  }
}

void HandleCallback(const telegram::Update& update, telegram::Client& bot) {
  const telegram::CallbackQuery& query = *update.callback_query;
  if (auto answered = bot.AnswerCallbackQuery(query.id, query.data); !answered) {
    common::Log(answered.error().text);
  }
  handlers::Request request;
  request.user = query.from_id;
  request.text = query.data;
  request.message_id = query.message_id;
  request.update = &update;
  auto read_stage = [&] {
    // A failed read counts as a stage that matches nothing.
    request.stage = db::GetStageByUserID(query.from_id).value_or("");
    return request.stage;
  };
  if (const CallbackRoute* route = FindCallbackRoute(query.data, read_stage)) {
    route->step(request, bot);
  }
}

}  // namespace

void HandleUpdate(const telegram::Update& update, telegram::Client& bot) {
  try {
    if (update.message) {
      HandleMessage(update, bot);
    } else if (update.callback_query) {
      HandleCallback(update, bot);
    }
  } catch (const std::exception& error) {
    common::Logf("update {} was dropped after an unexpected failure: {}", update.update_id, error.what());
  } catch (...) {
    common::Logf("update {} was dropped after an unexpected failure", update.update_id);
  }
}

}  // namespace bot
