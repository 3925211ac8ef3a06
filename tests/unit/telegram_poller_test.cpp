// The long-poll task against the Bot API emulator, which keeps every update
// until a poll's offset passes it, as Telegram does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/bot_api.h"
#include "telegram/client.h"
#include "telegram/poller.h"

namespace {

using namespace std::chrono_literals;

// The offsets the bot's polls sent since after_seq (0 for none).
std::vector<std::int64_t> PollOffsets(const emulator::BotApiEmulator& api,
                                      std::uint64_t after_seq) {
  std::vector<std::int64_t> offsets;
  for (const auto& call : api.CallsSince(after_seq)) {
    if (call.method != "getUpdates") continue;
    auto offset = call.param("offset");
    offsets.push_back(offset.empty() ? 0 : std::stoll(offset));
  }
  return offsets;
}

TEST(Poller, ConfirmsABatchOnlyOnceTheLoopHasTakenEveryUpdateOfIt) {
  auto api = emulator::BotApiEmulator::Start();
  ASSERT_TRUE(api) << api.error().text;
  emulator::User teacher;
  teacher.id = 1001;
  teacher.first_name = "Teacher";
  for (const char* text : {"one", "two", "three"}) (*api)->SendText(teacher, text);

  auto client = telegram::Client::Create((*api)->base_url(), (*api)->options().token);
  ASSERT_TRUE(client) << client.error().text;
  auto start = (*api)->LastSeq();
  telegram::Poller poller((*client)->Clone(), /*timeout_seconds=*/1);
  poller.Start();

  std::vector<std::int64_t> taken;
  for (int i = 0; i < 3; ++i) {
    auto update = poller.Next();
    ASSERT_TRUE(update.has_value());
    ASSERT_TRUE(update->message.has_value());
    // Nothing of the batch is confirmed while one of it is still to be taken:
    // a crash now would bring all three again.
    EXPECT_EQ((*api)->PendingUpdates(), 3u);
    for (auto offset : PollOffsets(**api, start)) EXPECT_EQ(offset, 0) << "a poll confirmed early";
    taken.push_back(update->update_id);
    poller.Confirm(update->update_id);
  }
  EXPECT_EQ(taken[1], taken[0] + 1);
  EXPECT_EQ(taken[2], taken[0] + 2);

  // With the batch taken, the next poll confirms exactly it.
  EXPECT_TRUE((*api)->WaitForUpdatesConfirmed(10s));
  EXPECT_EQ(poller.offset(), taken[2] + 1);
  auto confirming = (*api)->WaitForCall(
      [](const emulator::Call& call) {
        return call.method == "getUpdates" && !call.param("offset").empty();
      },
      start, 10s);
  ASSERT_TRUE(confirming.has_value());
  EXPECT_EQ(confirming->param("offset"), std::to_string(taken[2] + 1));

  // A stop ends the stream once the queue is drained.
  poller.Stop();
  EXPECT_FALSE(poller.Next().has_value());
}

}  // namespace
