#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "emulator/bot_api.h"

// The scripted conversation: the users, the rows each begins with, and the
// round of screens and steps each of them goes through again and again.
namespace loopbench {

using Clock = std::chrono::steady_clock;

enum class Step {
  kMainMenu,
  kClasses,
  kManageClass,
  kAddStudentsPrompt,
  kAddStudent,
  kRemoveStudentsPrompt,
  kRemoveStudent,
  kTemplates,
  kManageTemplate,
  kUseTemplate,
  kChooseClass,
  kFirstScores,
  kSecondScores,
};

struct StepInfo {
  Step step;
  std::string_view name;
  bool press;                           // a button press, else a text
  std::vector<std::string_view> calls;  // the Bot API calls it brings, in order
};

// One round of a user's day: every screen and step the mix covers. Each class
// keeps three students: one is added and the same one removed, and score entry
// stops before the last student, so the rows stay the same size however long
// the run.
const std::vector<StepInfo>& Cycle();

constexpr int kStudentsPerClass = 3;
constexpr std::string_view kCriteria = R"(["Reading 10","Writing 10"])";

struct UserState {
  emulator::User user;
  std::int64_t class_id = 0;
  std::int64_t template_id = 0;
  std::size_t next = 0;  // position in the cycle
};

// As many users as asked for, with ids and names of their own.
std::vector<UserState> MakeUsers(int count);

// The text a step sends, or the data of the button it presses.
std::string Input(const UserState& state, Step step);

// One update of the run: what the user did, when, and what the bot called.
struct Update {
  std::size_t user = 0;
  const StepInfo* info = nullptr;
  std::string input;
  std::int64_t message_id = 0;  // the pressed message
  Clock::time_point injected;
  Clock::time_point done;
  std::vector<emulator::Call> calls;
  std::size_t polls = 0;      // getUpdates answered while it was handled
  double floor_us = 0;        // the statements and calls
  double floor_fetch_us = 0;  // getUpdates before them
  double floor_cpu_us = 0;    // the floor thread's processor time for both
};

// Creates the database afresh with the schema and the same users, classes,
// students and templates; the ids come out the same in both databases.
common::Status Seed(PGconn* admin, const std::string& server, const char* name,
                    std::vector<UserState>& users);

// The next updates of the users' scripts, in the order they will be injected.
std::vector<Update> Plan(std::vector<UserState>& users, std::size_t count, bool one_at_a_time,
                         std::size_t& turn);

}  // namespace loopbench
