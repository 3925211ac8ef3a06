#pragma once

// What the step tables share. They compare a step's outcome as the teacher
// and the log see it: every reply rendered in English, every keyboard as the
// Bot API gets it, every failure by its log format, so that a changed word,
// button or log line shows as the text it became.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "common/error.h"
#include "db/pool.h"
#include "handlers/failures.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "handlers/screen.h"
#include "telegram/types.h"

namespace rendered {

// The log format of a failure that is not logged.
inline constexpr char kNotLogged[] = "";

// The log format of a failure; kNotLogged when it is not logged.
template <class What>
std::string Format(const handlers::FailureOf<What>& failure) {
  return failure.silent() ? std::string() : std::string(failure.format());
}

struct Sent {
  std::string text;
  telegram::ReplyMarkup markup = {};
  std::string on_failure = "{}";
  std::vector<Sent> if_failed = {};
  std::optional<std::string> stage_if_failed = std::nullopt;
  bool stop_if_failed = false;
  bool operator==(const Sent&) const = default;
};

struct Deleted {
  std::string on_failure;
  bool operator==(const Deleted&) const = default;
};

// screen: "classes", "class <id>", "templates", "template <id>", "assessments",
// "assessments of class <id>", "assessments of template <id>", "assessment <id>"
// or "school groups".
struct Shown {
  std::string screen;
  std::string on_failure = "{}";
  std::vector<Sent> if_failed = {};
  bool operator==(const Shown&) const = default;
};

// A line the step asked for, as written, with its priority.
struct Logged {
  std::string line;
  common::Priority priority = common::Priority::kError;
  bool operator==(const Logged&) const = default;
};

using Done =
    std::variant<Deleted, Sent, Shown, Logged, handlers::DeliverSheet, handlers::DeliverSummary>;

struct Outcome {
  std::vector<db::Statement> writes = {};
  std::optional<std::string> stage = std::nullopt;
  std::vector<Done> actions = {};
  std::string write_failure_log = "{}";
  std::optional<std::vector<Done>> if_write_failed = std::nullopt;
  std::optional<std::string> stage_if_write_failed = std::nullopt;
};

inline Sent Render(const handlers::Send& send) {
  auto reply = handlers::RenderReply(handlers::Language::kEnglish, send.reply);
  Sent sent{std::move(reply.text), std::move(reply.markup), Format(send.on_failure), {},
            send.stage_if_failed,  send.stop_if_failed};
  for (const auto& instead : send.if_failed) sent.if_failed.push_back(Render(instead));
  return sent;
}

inline std::string Render(const handlers::Screen& screen) {
  switch (screen.kind) {
    case handlers::Screen::Kind::kClasses:
      return "classes";
    case handlers::Screen::Kind::kClass:
      return "class " + std::to_string(screen.id);
    case handlers::Screen::Kind::kTemplates:
      return "templates";
    case handlers::Screen::Kind::kTemplate:
      return "template " + std::to_string(screen.id);
    case handlers::Screen::Kind::kAssessments:
      return "assessments";
    case handlers::Screen::Kind::kClassAssessments:
      return "assessments of class " + std::to_string(screen.id);
    case handlers::Screen::Kind::kTemplateAssessments:
      return "assessments of template " + std::to_string(screen.id);
    case handlers::Screen::Kind::kAssessment:
      return "assessment " + std::to_string(screen.id);
    case handlers::Screen::Kind::kSchoolGroups:
      return "school groups";
  }
  return "?";
}

inline std::vector<Done> Render(const std::vector<handlers::Action>& actions) {
  std::vector<Done> done;
  for (const auto& action : actions) {
    if (const auto* send = std::get_if<handlers::Send>(&action)) {
      done.push_back(Render(*send));
    } else if (const auto* show = std::get_if<handlers::Show>(&action)) {
      Shown shown{Render(show->screen), Format(show->on_failure), {}};
      for (const auto& instead : show->if_failed) shown.if_failed.push_back(Render(instead));
      done.push_back(std::move(shown));
    } else if (const auto* pressed = std::get_if<handlers::DeletePressed>(&action)) {
      done.push_back(Deleted{Format(pressed->on_failure)});
    } else if (const auto* line = std::get_if<handlers::LogLine>(&action)) {
      std::visit(
          [&](const auto& failure) {
            done.push_back(Logged{fmt::format(fmt::runtime(failure.format()), line->error.Logged()),
                                  failure.kPriority});
          },
          line->failure);
    } else if (const auto* sheet = std::get_if<handlers::DeliverSheet>(&action)) {
      done.push_back(*sheet);
    } else if (const auto* summary = std::get_if<handlers::DeliverSummary>(&action)) {
      done.push_back(*summary);
    }
  }
  return done;
}

inline Outcome Render(const handlers::Outcome& outcome) {
  Outcome out{outcome.writes,
              outcome.stage,
              Render(outcome.actions),
              Format(outcome.write_failure_log),
              std::nullopt,
              outcome.stage_if_write_failed};
  if (outcome.if_write_failed) out.if_write_failed = Render(*outcome.if_write_failed);
  return out;
}

// Compares part by part, so that a failure names the part that differs.
inline void ExpectOutcome(const handlers::Outcome& got, const Outcome& want) {
  Outcome out = Render(got);
  EXPECT_THAT(out.writes, testing::ElementsAreArray(want.writes)) << "the writes";
  EXPECT_EQ(out.stage, want.stage) << "the stage";
  EXPECT_THAT(out.actions, testing::ElementsAreArray(want.actions)) << "the actions";
  EXPECT_EQ(out.write_failure_log, want.write_failure_log) << "the log of failed writes";
  EXPECT_EQ(out.if_write_failed, want.if_write_failed) << "the actions when the writes fail";
  EXPECT_EQ(out.stage_if_write_failed, want.stage_if_write_failed)
      << "the stage when the writes fail";
}

// A message's text or a pressed button's data from user, at a stage.
inline handlers::Request Asking(std::int64_t user, std::string text, std::string stage = {}) {
  handlers::Request request;
  request.user = user;
  request.text = std::move(text);
  request.stage = std::move(stage);
  return request;
}

// The same from someone without a row.
inline handlers::Request Unregistered(handlers::Request request) {
  request.registered = false;
  return request;
}

// A read that failed as the store reports it: its log line is
// "FATAL: terminating connection (SQLSTATE 57P01) (while <context>)".
inline common::Error ReadFailure(std::string context) {
  common::Error error(common::ErrorKind::kDatabase,
                      "FATAL: terminating connection (SQLSTATE 57P01)", "57P01");
  error.context = std::move(context);
  return error;
}

// The pool that the steps which read nothing are given: it opens no
// connection until a statement needs one, and none ever does.
inline std::shared_ptr<db::Pool> Unconnected() { return *db::Pool::Create(""); }

inline void PrintTo(const Sent& sent, std::ostream* os) {
  *os << "send " << testing::PrintToString(sent.text);
  if (auto markup = telegram::EncodeMarkup(sent.markup); !markup.empty()) *os << " " << markup;
  *os << ", failure logged as " << testing::PrintToString(sent.on_failure);
  if (!sent.if_failed.empty()) *os << ", if failed " << testing::PrintToString(sent.if_failed);
  if (sent.stage_if_failed) *os << ", stage if failed " << *sent.stage_if_failed;
  if (sent.stop_if_failed) *os << ", stop if failed";
}

inline void PrintTo(const Deleted& deleted, std::ostream* os) {
  *os << "delete pressed, failure logged as " << testing::PrintToString(deleted.on_failure);
}

inline void PrintTo(const Shown& shown, std::ostream* os) {
  *os << "show " << shown.screen << ", failure logged as "
      << testing::PrintToString(shown.on_failure);
  if (!shown.if_failed.empty()) *os << ", if failed " << testing::PrintToString(shown.if_failed);
}

inline void PrintTo(const Logged& logged, std::ostream* os) {
  *os << "log " << testing::PrintToString(logged.line) << " at priority "
      << static_cast<int>(logged.priority);
}

}  // namespace rendered

namespace handlers {

inline void PrintTo(const DeliverSheet& sheet, std::ostream* os) {
  *os << "deliver the sheet of assessment " << sheet.assessment_id << ", template "
      << sheet.template_id << " (" << sheet.template_name << ") for class " << sheet.class_id
      << " (" << sheet.class_name << "), " << sheet.students << " students"
      << (sheet.templates_after ? ", then the template list" : "");
}

inline void PrintTo(const DeliverSummary& summary, std::ostream* os) {
  *os << "deliver the school's summary of " << summary.summary.group;
  if (summary.summary.grade) *os << ", grade " << *summary.summary.grade;
}

}  // namespace handlers

namespace db {

inline void PrintTo(const Statement& statement, std::ostream* os) {
  *os << statement.what << ": " << statement.sql << " with "
      << testing::PrintToString(statement.params);
}

}  // namespace db
