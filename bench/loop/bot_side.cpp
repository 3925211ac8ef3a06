/*
 * Two threads share the work: the caller's thread in Run puts updates into the emulator and checks
 * finished ones, while the monitor thread decides when an update is done. Pointers into the
 * caller's vector move from queued_ to finished_ under mutex_, and changed_ wakes whichever side
 * is waiting. The vector must therefore keep its elements in place until Run returns.
 */
#include "loop/bot_side.h"

#include <fmt/format.h>

#include <utility>

namespace loopbench {

using common::ErrorKind;
using common::Fail;
using namespace std::chrono_literals;

// Starting from the last sequence number keeps calls made before this driver from being counted.
// The thread starts last, as monitor_ is declared last, so Monitor finds the other members ready.
BotDriver::BotDriver(emulator::BotApiEmulator& api)
    : api_(api), seen_(api.LastSeq()), monitor_([this] { Monitor(); }) {}

BotDriver::~BotDriver() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  monitor_.join();
}

common::Status BotDriver::Run(std::vector<Update>& updates, std::vector<UserState>& users,
                              std::size_t window) {
  std::size_t next = 0;
  std::size_t finished = 0;
  auto inject = [&] {
    auto& update = updates[next];
    const auto& user = users[update.user].user;
    if (update.info->press) {
      // The target is looked up only now because an earlier update may have brought the message
      // with the button.
      auto shown = api_.LastBotMessage(user.id, /*skip_deleted=*/true);
      if (!shown || !HasButtonWith(*shown, update.input)) {
        return common::Status(
            Fail(ErrorKind::kInvalid,
                 fmt::format("user {} sees no button with data \"{}\"", user.id, update.input)));
      }
      update.message_id = shown->message_id;
    }
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(&update);
    }
    changed_.notify_all();
    update.injected = Clock::now();
    if (update.info->press) {
      if (auto pressed = api_.Press(user, update.message_id, update.input); !pressed) {
        return common::Status(Fail(pressed.error()));
      }
    } else {
      api_.SendText(user, update.input);
    }
    ++next;
    return common::Status();
  };
  // With a window of 2 and five updates, two go in here and the loop below adds one after each of
  // the first three finishes.
  while (next < updates.size() && next < window) {
    if (auto injected = inject(); !injected) return injected;
  }
  while (finished < updates.size()) {
    Update* update = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !finished_.empty() || failure_; });
      if (failure_) return Fail(*failure_);
      update = finished_.front();
      finished_.pop_front();
    }
    ++finished;
    // Reading the update without the lock works because Monitor no longer touches it once it is in
    // finished_.
    if (auto checked = Check(*update); !checked) return checked;
    if (next < updates.size()) {
      if (auto injected = inject(); !injected) return injected;
    }
  }
  return {};
}

bool BotDriver::HasButtonWith(const emulator::Message& message, const std::string& data) {
  for (const auto& row : message.inline_keyboard) {
    for (const auto& button : row) {
      if (button.callback_data == data) return true;
    }
  }
  return false;
}

common::Status BotDriver::Check(const Update& update) {
  bool same = update.calls.size() == update.info->calls.size();
  for (std::size_t i = 0; same && i < update.calls.size(); ++i) {
    same = update.calls[i].method == update.info->calls[i] && update.calls[i].ok();
  }
  if (same) return {};
  std::string got;
  for (const auto& call : update.calls) {
    got += fmt::format(" {}({}: {})", call.method, call.status, call.reply.substr(0, 120));
  }
  return Fail(ErrorKind::kInvalid,
              fmt::format("input \"{}\" of user {} brought:{}", update.input, update.user, got));
}

void BotDriver::Monitor() {
  for (;;) {
    Update* update = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
      if (stopping_) return;
      update = queued_.front();
    }
    std::size_t wanted = update->info->calls.size();
    std::size_t counted = 0;
    // For a step of three calls this returns the third call after seen_ that is not getUpdates.
    auto last = api_.WaitForCall(
        [&](const emulator::Call& call) {
          return call.method != "getUpdates" && ++counted == wanted;
        },
        seen_, 30s);
    // The time is taken before locking, so a wait for the mutex does not count towards the update.
    auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (!last) {
      failure_ =
          common::Error(ErrorKind::kInvalid,
                        fmt::format("the bot did not finish input \"{}\" in 30 s", update->input));
      changed_.notify_all();
      return;
    }
    update->done = now;
    for (auto& call : api_.CallsSince(seen_)) {
      // Later calls belong to the next update. If last->seq is 7, call 8 stays for the next round,
      // since seen_ moves only to 7.
      if (call.seq > last->seq) break;
      if (call.method == "getUpdates") {
        ++update->polls;
      } else {
        update->calls.push_back(std::move(call));
      }
    }
    seen_ = last->seq;
    queued_.pop_front();
    finished_.push_back(update);
    changed_.notify_all();
  }
}

}  // namespace loopbench
