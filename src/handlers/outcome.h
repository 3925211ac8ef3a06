#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "common/log.h"
#include "db/statement.h"
#include "handlers/texts.h"
#include "handlers/vocabulary.h"

// What a step decided, as data: the writes, the new stage, the replies and
// how each failure is logged. Steps return it; the executor carries it out.
namespace handlers {

// --- Failures. Where something may fail, a step names the kind of failure
// and the wording of its log line; the executor logs and counts every failure
// the one way.

// What a failure adds to the counters, besides its line.
enum class Counted {
  kNothing,         // counted where it happened (the Bot API client counts its calls' failures)
  kDatabaseErrors,  // the database's errors, when the failure's error is the database's
};

// A kind of failure, by what failed, a type of its own: an outcome cannot
// give a failed send the wording of a failed write. Each carries the format
// of its log line, whose one "{}" takes the error's text as the log shows it
// (checked when compiled; a silent one writes no line), and its kind fixes
// the line's priority and what it counts.
template <class What>
class FailureOf {
 public:
  static constexpr common::Priority kPriority = What::kPriority;
  static constexpr Counted kCounted = What::kCounted;

  explicit consteval FailureOf(const char* format) : format_(format) {
    std::string_view text = format;
    std::size_t at = text.find("{}");
    if (at == std::string_view::npos ||
        text.find_first_of("{}", at + 2) != std::string_view::npos ||
        text.substr(0, at).find_first_of("{}") != std::string_view::npos) {
      throw "a failure's log format has exactly one {}";
    }
  }
  // A failure that writes no line; it is counted all the same.
  static constexpr FailureOf Silent() { return FailureOf(); }

  bool silent() const { return format_.empty(); }
  std::string_view format() const { return format_; }
  bool operator==(const FailureOf&) const = default;

 private:
  constexpr FailureOf() = default;
  std::string_view format_;
};

namespace failure_kind {
template <common::Priority P, Counted C>
struct Kind {
  static constexpr common::Priority kPriority = P;
  static constexpr Counted kCounted = C;
};
struct Write : Kind<common::Priority::kError, Counted::kDatabaseErrors> {};
struct Read : Kind<common::Priority::kError, Counted::kDatabaseErrors> {};
struct Screen : Kind<common::Priority::kError, Counted::kDatabaseErrors> {};
struct Send : Kind<common::Priority::kError, Counted::kNothing> {};
struct Delete : Kind<common::Priority::kError, Counted::kNothing> {};
struct Refused : Kind<common::Priority::kInfo, Counted::kNothing> {};
}  // namespace failure_kind

// The outcome's writes did not commit.
using WriteFailed = FailureOf<failure_kind::Write>;
// A read of the step's own failed, or read what it cannot use.
using ReadFailed = FailureOf<failure_kind::Read>;
// A screen could not be read or sent.
using ScreenFailed = FailureOf<failure_kind::Screen>;
// A reply did not reach the teacher.
using SendFailed = FailureOf<failure_kind::Send>;
// The pressed message could not be deleted.
using DeleteFailed = FailureOf<failure_kind::Delete>;
// A request the step does not serve (a press of someone without a row): a
// note for the operator rather than a fault.
using RequestRefused = FailureOf<failure_kind::Refused>;

struct Button {
  Phrase label;
  std::string data;
  bool operator==(const Button&) const = default;
};
using InlineRows = std::vector<std::vector<Button>>;

struct KeyButton {
  Phrase label;
  bool request_contact = false;
  bool operator==(const KeyButton&) const = default;
};
// A keyboard under the input field.
struct ReplyKeys {
  std::vector<std::vector<KeyButton>> rows;
  bool operator==(const ReplyKeys&) const = default;
};

using Keyboard = std::variant<std::monostate, InlineRows, ReplyKeys>;

// One message: its text, the phrases joined, and its keyboard. A text or an
// inline keyboard too big for one message goes out in several.
struct Reply {
  std::vector<Phrase> text;
  Keyboard keyboard = {};
  bool operator==(const Reply&) const = default;
};

// The screens a step can ask for after its writes: the executor reads them
// when it shows them, so they show what the writes left.
struct Screen {
  enum class Kind {
    kClasses,
    kClass,
    kTemplates,
    kTemplate,
    kAssessments,          // all of the teacher's
    kClassAssessments,     // of the class id
    kTemplateAssessments,  // of the template id
    kAssessment,           // the card of assessment id
    kSchoolGroups,         // the groups of the school's summary, of every teacher's assessments
  };
  Kind kind = Kind::kClasses;
  std::int64_t id = 0;
  bool operator==(const Screen&) const = default;
};

// --- Actions, carried out in order once the writes are committed.

// Deletes the message that carried the pressed button (a press without one
// has nothing to delete).
struct DeletePressed {
  DeleteFailed on_failure;
  bool operator==(const DeletePressed&) const = default;
};

struct Send {
  Reply reply;
  SendFailed on_failure = SendFailed("{}");
  // When the reply does not reach the teacher: these are sent, the stage is
  // put back (where a stage may only move once the teacher has seen its
  // prompt), and with stop the actions after this one are dropped.
  std::vector<Send> if_failed = {};
  std::optional<std::string> stage_if_failed = std::nullopt;
  bool stop_if_failed = false;
  bool operator==(const Send&) const = default;
};

struct Show {
  Screen screen;
  ScreenFailed on_failure = ScreenFailed("{}");
  std::vector<Send> if_failed = {};  // sent when the screen cannot be shown
  bool operator==(const Show&) const = default;
};

// A line for the log that the step decided on: a read of its own that
// failed, or a request it does not serve. It is logged with its failure's
// priority and counted as every failure is.
struct LogLine {
  std::variant<ReadFailed, RequestRefused> failure;
  common::Error error;
  bool operator==(const LogLine&) const = default;
};
// The error of a read, as the log shows it.
inline LogLine LogFailedRead(common::Error error) { return {ReadFailed("{}"), std::move(error)}; }
// Why a request is not served, in the operator's words.
inline LogLine LogRefused(std::string text) {
  return {RequestRefused("{}"), common::Error(common::ErrorKind::kInvalid, std::move(text))};
}

// Orders the mark sheet of an assessment and sends it as a document; when it
// cannot be had, the teacher is told and offered the button that sends it
// again. The names and numbers are the caption's.
struct DeliverSheet {
  std::int64_t assessment_id = 0;
  std::int64_t template_id = 0;
  std::int64_t class_id = 0;
  std::string class_name;
  std::string template_name;
  std::size_t students = 0;
  bool templates_after = false;  // the template list follows a document, sent or not
  bool operator==(const DeliverSheet&) const = default;
};

// Orders the school's summary of a group, or of one grade of it, and sends it
// as a document; a group too large for one workbook is offered grade by
// grade instead. For a head teacher only: the step checks who asks.
struct DeliverSummary {
  vocab::SummaryRef summary;
  bool operator==(const DeliverSummary&) const = default;
};

// Reads a class list from a file the teacher sent on the names prompt: the
// file is fetched from Telegram and read by the sheet service, then its
// names are shown, numbered, to wait for "Add" (as the list list_id) or the
// file's refusal is told. Nothing is added to the class until then.
struct ReadClassList {
  std::int64_t class_id = 0;
  std::int64_t list_id = 0;  // the update that carried the file
  std::string file_id;
  std::string file_name;
  bool operator==(const ReadClassList&) const = default;
};

using Action =
    std::variant<DeletePressed, Send, Show, LogLine, DeliverSheet, DeliverSummary, ReadClassList>;

struct Outcome {
  // Applied in order, with the new stage and the record of the update, in one
  // transaction: all of them or none.
  std::vector<db::Statement> writes = {};
  std::optional<std::string> stage = std::nullopt;
  std::vector<Action> actions = {};
  // When the writes fail (nothing was applied): how that is logged, what the
  // teacher gets instead of the actions (without it, the actions go on), and
  // the stage to write all the same. The replies of if_write_failed may show
  // the error's text as {error}.
  WriteFailed write_failure_log = WriteFailed("{}");
  std::optional<std::vector<Action>> if_write_failed = std::nullopt;
  std::optional<std::string> stage_if_write_failed = std::nullopt;
  // The teacher's new language, which the replies of this update speak already.
  std::optional<Language> language = std::nullopt;
  // A press's answer, shown by the app over the chat; without it a press is
  // answered as before (with the button's data for an English-speaking teacher).
  std::optional<Phrase> press_answer = std::nullopt;
  // A message joined the points that waited for a press (a part of a long
  // paste that Telegram split), so it does not drop them.
  bool waiting_kept = false;
  bool operator==(const Outcome&) const = default;
};

// Shorthands for the usual replies.
inline Reply Say(Text key, std::vector<Arg> args = {}) {
  return Reply{{Phrase{key, std::move(args)}}};
}
inline Reply Say(Text key, Keyboard keyboard) { return Reply{{Phrase{key}}, std::move(keyboard)}; }

}  // namespace handlers
