/*
 * Builds the workload both sides go through: the users, their rows in each database and the
 * sequence of inputs they send. UserState carries the data between the steps: MakeUsers creates
 * it, Seed fills in the class and template ids, and Plan reads it through Input and moves it along
 * the cycle. Seed therefore has to run for both databases before the first Plan, or the button
 * data would carry zero ids.
 */
#include "loop/script.h"

#include <fmt/format.h>

#include <cstdlib>

#include "db/schema.h"
#include "handlers/texts.h"
#include "handlers/vocabulary.h"
#include "loop/postgres.h"

namespace loopbench {

using common::ErrorKind;
using common::Fail;
namespace vocab = handlers::vocab;

// The order matters: a prompt stands right before the step that answers it, and the score steps
// follow the choice of a class. The table is static because Update keeps pointers to its entries
// and the report keeps views of their names.
const std::vector<StepInfo>& Cycle() {
  static const std::vector<StepInfo> cycle = {
      {Step::kMainMenu, "main menu text", false, {"sendMessage"}},
      {Step::kClasses, "classes text", false, {"sendMessage"}},
      {Step::kManageClass,
       "class card button",
       true,
       {"answerCallbackQuery", "deleteMessage", "sendMessage"}},
      {Step::kAddStudentsPrompt,
       "add students button",
       true,
       {"answerCallbackQuery", "deleteMessage", "sendMessage"}},
      {Step::kAddStudent, "student name", false, {"sendMessage", "sendMessage"}},
      {Step::kRemoveStudentsPrompt,
       "remove students button",
       true,
       {"answerCallbackQuery", "sendMessage"}},
      {Step::kRemoveStudent, "student number", false, {"sendMessage", "sendMessage"}},
      {Step::kTemplates, "templates text", false, {"sendMessage"}},
      {Step::kManageTemplate,
       "template card button",
       true,
       {"answerCallbackQuery", "deleteMessage", "sendMessage"}},
      {Step::kUseTemplate,
       "use template button",
       true,
       {"answerCallbackQuery", "deleteMessage", "sendMessage"}},
      {Step::kChooseClass, "class ID", false, {"sendMessage"}},
      {Step::kFirstScores, "first scores", false, {"sendMessage"}},
      {Step::kSecondScores, "second scores", false, {"sendMessage"}},
  };
  return cycle;
}

// Ids are consecutive and the same in each run: two users get 7100000001 and 7100000002. The count
// must not be negative, as the cast would turn it into a huge size.
std::vector<UserState> MakeUsers(int count) {
  std::vector<UserState> users(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < users.size(); ++i) {
    users[i].user.id = 7100000001 + static_cast<std::int64_t>(i);
    users[i].user.first_name = fmt::format("Teacher {}", i + 1);
  }
  return users;
}

std::string Input(const UserState& state, Step step) {
  std::string class_id = std::to_string(state.class_id);
  std::string template_id = std::to_string(state.template_id);
  switch (step) {
    case Step::kMainMenu:
      return std::string(handlers::English(handlers::Text::kMenuMain));
    case Step::kClasses:
      return std::string(handlers::English(handlers::Text::kMenuClasses));
    case Step::kManageClass:
      return vocab::WithID(vocab::kManageClass, class_id);
    case Step::kAddStudentsPrompt:
      return vocab::WithID(vocab::kAddStudents, class_id);
    case Step::kAddStudent:
      return fmt::format("Newcomer {}", state.user.id);
    case Step::kRemoveStudentsPrompt:
      return vocab::WithID(vocab::kRemoveStudents, class_id);
    // The seeded students take numbers 1 to 3, so the newcomer added earlier in the round is
    // number 4, and removing it restores the class.
    case Step::kRemoveStudent:
      return std::to_string(kStudentsPerClass + 1);
    case Step::kTemplates:
      return std::string(handlers::English(handlers::Text::kMenuTemplates));
    case Step::kManageTemplate:
      return vocab::WithID(vocab::kManageTemplate, template_id);
    case Step::kUseTemplate:
      return vocab::WithID(vocab::kUseTemplate, template_id);
    case Step::kChooseClass:
      return class_id;
    // One line for each of the two entries in kCriteria, with no figure above 10.
    case Step::kFirstScores:
      return "8\n9";
    case Step::kSecondScores:
      return "7\n10";
  }
  // Reached only by a value outside the enum. Without a default case, the compiler can warn when a
  // new Step is not handled above.
  return {};
}

// Called once per database with the same users: the first call records the ids, the second checks
// its own against them. Stops at the first failing statement and leaves what was already created.
common::Status Seed(PGconn* admin, const std::string& server, const char* name,
                    std::vector<UserState>& users) {
  // FORCE ends sessions still connected to the database, which would otherwise make the drop fail.
  // The name goes into the text because an identifier cannot be a query parameter.
  if (auto dropped = Exec(admin, fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", name));
      !dropped) {
    return Fail(dropped.error());
  }
  if (auto created = Exec(admin, fmt::format("CREATE DATABASE {}", name)); !created) {
    return Fail(created.error());
  }
  auto conn = Connect(server + " dbname=" + name);
  if (!conn) return Fail(conn.error());
  // The schema has to be in place before the inserts below, which use its tables.
  if (auto applied = db::ApplySchema(server + " dbname=" + name); !applied) {
    return Fail(applied.error());
  }
  for (auto& state : users) {
    std::string user = std::to_string(state.user.id);
    auto inserted =
        Exec(conn->get(), "INSERT INTO users (user_id, stage) VALUES ($1, 'main')", {user});
    if (!inserted) return Fail(inserted.error());
    // The letter comes from the id: 7100000001 % 26 is 3, so the class is "7D". Letters repeat
    // after 26 users, each class still belonging to its own user.
    auto cls = Exec(conn->get(),
                    "INSERT INTO classes (name, grade, user_id) VALUES ($1, 7, $2) RETURNING id",
                    {fmt::format("7{}", static_cast<char>('A' + state.user.id % 26)), user});
    if (!cls) return Fail(cls.error());
    // A single-row INSERT with RETURNING yields exactly one row, so row 0, column 0 holds the new
    // id.
    std::int64_t class_id = std::atoll(PQgetvalue(cls->get(), 0, 0));
    for (int s = 1; s <= kStudentsPerClass; ++s) {
      auto student =
          Exec(conn->get(), "INSERT INTO students (name, class_id, user_id) VALUES ($1, $2, $3)",
               {fmt::format("Student {} of {}", s, user), std::to_string(class_id), user});
      if (!student) return Fail(student.error());
    }
    auto tmpl = Exec(conn->get(),
                     "INSERT INTO templates (name, user_id, header, criteria) "
                     "VALUES ('Quarter test', $1, '{7,2,CHSB}', $2) RETURNING id",
                     {user, std::string(kCriteria)});
    if (!tmpl) return Fail(tmpl.error());
    std::int64_t template_id = std::atoll(PQgetvalue(tmpl->get(), 0, 0));
    // A class id of 0 means no database has been seeded yet. If the first one gave class 5 and
    // this one gives 6, seeding fails, because the same planned inputs, ids included, serve both
    // sides.
    if (state.class_id != 0 && (state.class_id != class_id || state.template_id != template_id)) {
      return Fail(ErrorKind::kInvalid, "the two databases were seeded with different ids");
    }
    state.class_id = class_id;
    state.template_id = template_id;
  }
  return {};
}

// Expects at least one user, since the turn is a remainder by their number. With 48 users,
// pipelined update 50 belongs to user 2, and each call begins again at user 0; one at a time, turn
// carries on from call to call.
std::vector<Update> Plan(std::vector<UserState>& users, std::size_t count, bool one_at_a_time,
                         std::size_t& turn) {
  std::vector<Update> updates(count);
  const auto& cycle = Cycle();
  for (std::size_t i = 0; i < count; ++i) {
    // Pipelined, each user's next update follows its previous one; one at a
    // time, the users take turns.
    std::size_t user = one_at_a_time ? turn++ % users.size() : i % users.size();
    auto& state = users[user];
    updates[i].user = user;
    updates[i].info = &cycle[state.next];
    // The input is made before the position moves on. Position 12, the last, wraps to 0, and as it
    // is kept in the user's state, the next call resumes mid-round where this one stopped.
    updates[i].input = Input(state, cycle[state.next].step);
    state.next = (state.next + 1) % cycle.size();
  }
  return updates;
}

}  // namespace loopbench
