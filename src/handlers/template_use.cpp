#include "handlers/template_use.h"

#include <fmt/format.h>

#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "db/classes.h"
#include "db/templates.h"
#include "db/users.h"
#include "handlers/menu.h"
#include "handlers/screen.h"
#include "handlers/spreadsheet.h"
#include "handlers/template_screens.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

constexpr std::string_view kChooseClassHeader =
    "-- Enter the class ID you want to use the template with -- \n\n";
constexpr std::string_view kNoClasses =
    "\t\tYou don't have classes. Go to Classes to add a new class.";
constexpr std::string_view kBadClassID = "Please enter a correct class ID. Try again.";
constexpr std::string_view kScoresQuestion =
    "\n\nWhat scores do you want to add to the student {}? "
    "(Note that the scores should be entered in the same way "
    "as the criteria)";
constexpr std::string_view kAccepted = "\n\t✅ Accepted. Next. \n\n";
constexpr std::string_view kBadScores =
    "❌ Criteria were not added in a correct way. Enter only integer numbers each from a new line. "
    "\nHere is the correct form:";
constexpr std::string_view kEntryLost =
    "This score entry can't go on: the class's students have changed since it began. "
    "Please use the template again.";
constexpr std::size_t kCaptionLimit = 1024;

std::string NoStudentsText(std::string_view class_id_text) {
  return fmt::format(
      "There are no students in the class. \nGo to Classes -> Class with ID {} -> Add Students",
      class_id_text);
}

// Sends a reply of the dialogue with its return keyboard. Replies quote
// student names and criteria, which can make them too long for one message.
common::Status Reply(const Context& ctx, std::int64_t chat, std::string_view text,
                     std::string_view template_id_text) {
  return SendScreen(ctx.bot, chat, text, UseTemplateReturnKeyboard(template_id_text));
}

struct TemplateCriteria {
  models::Template tmpl;
  std::vector<std::string> criteria;
};

// The template with its criteria decoded.
common::Result<TemplateCriteria> ReadCriteria(const Context& ctx, std::int64_t chat,
                                              std::int64_t template_id) {
  auto tmpl = db::GetTemplateByUserID(ctx.db, chat, template_id);
  if (!tmpl) return common::Fail(tmpl.error());
  auto criteria = common::json::DecodeStringArray(tmpl->Criteria);
  if (!criteria) return common::Fail(criteria.error());
  return TemplateCriteria{std::move(*tmpl), std::move(*criteria)};
}

void LogFailure(const common::Status& status) {
  if (!status) common::Log(status.error().text);
}

struct ClassRead {
  models::Class cls;
  std::vector<models::Student> students;
};

// The class and its students for a step of the dialogue; nothing when the
// class cannot be used, which has then been replied to and logged.
std::optional<ClassRead> ReadClass(const Context& ctx, std::int64_t chat, std::int64_t class_id,
                                   std::string_view class_id_text, std::string_view missing_text,
                                   std::string_view template_id_text) {
  auto cls = db::GetClassByUserID(ctx.db, chat, class_id);
  if (!cls) {
    (void)Reply(ctx, chat, kSomethingWentWrong, template_id_text);
    common::Log(cls.error().text);
    return std::nullopt;
  }
  if (*cls == models::Class{}) {
    LogFailure(Reply(ctx, chat, missing_text, template_id_text));
    return std::nullopt;
  }
  auto students = db::GetStudentsByClassID(ctx.db, cls->ID, chat);
  if (!students || students->empty()) {
    auto sent = Reply(ctx, chat, NoStudentsText(class_id_text), template_id_text);
    LogFailure(students ? sent : common::Status(common::Fail(students.error())));
    return std::nullopt;
  }
  return ClassRead{std::move(*cls), std::move(*students)};
}

// Orders the workbook and sends it with its caption. When the workbook cannot
// be had or the document is refused, the teacher is told so and offered the
// button that sends it again. The template list follows a document, sent or
// not, when asked for. Returns the failure of the document, or of the reply
// that reports a failed workbook request.
common::Status DeliverMarkSheet(const Context& ctx, std::int64_t chat, const models::Class& cls,
                                std::size_t students, const models::Template& tmpl,
                                std::int64_t template_id, bool templates_after) {
  auto keyboard = ResendSheetKeyboard(template_id, cls.ID);
  auto workbook = UseTemplateGetData(ctx.db, ctx.sheet_client, ctx.sheet_service_url, chat, cls.ID,
                                     template_id);
  if (!workbook) {
    return SendScreen(ctx.bot, chat, SheetNotSentText(&workbook.error()), keyboard);
  }
  common::Status sent =
      ctx.bot.SendDocument(chat, cls.Name + ".xlsx", *workbook,
                           MarkSheetCaption(cls.Name, cls.ID, students, tmpl.Name, tmpl.ID));
  if (!sent) LogFailure(SendScreen(ctx.bot, chat, SheetNotSentText(nullptr), keyboard));
  if (templates_after) (void)ShowTemplates(chat, ctx);
  return sent;
}

}  // namespace

telegram::InlineKeyboard ResendSheetKeyboard(std::int64_t template_id, std::int64_t class_id) {
  return {{telegram::InlineButton{std::string(kResendSheetLabel),
                                  vocab::ResendSheetData(template_id, class_id)}}};
}

std::string SheetNotSentText(const common::Error* service_error) {
  if (!service_error) return std::string(kSheetNotSent);
  return std::string(kTryAgainLater) + "\n\n" + service_error->text + "\n\n" +
         std::string(kSheetNotSent);
}

void ResendMarkSheet(const Request& request, const Context& ctx) {
  auto ids = vocab::ParseResendSheetData(request.text);
  if (!ids) return;
  auto keyboard = ResendSheetKeyboard(ids->template_id, ids->class_id);
  auto report = [&](const common::Error& error) {
    common::Log(error.text);
    LogFailure(SendScreen(ctx.bot, request.user, SheetNotSentText(&error), keyboard));
  };
  // Every read is scoped by the presser: a class or template of someone else
  // is simply not found, and such a press gets nothing.
  auto cls = db::GetClassByUserID(ctx.db, request.user, ids->class_id);
  if (!cls) return report(cls.error());
  if (*cls == models::Class{}) return;
  auto tmpl = db::GetTemplateByUserID(ctx.db, request.user, ids->template_id);
  if (!tmpl) {
    if (tmpl.error().kind != common::ErrorKind::kNoRow) report(tmpl.error());
    return;
  }
  auto students = db::GetStudentsByClassID(ctx.db, cls->ID, request.user);
  if (!students) return report(students.error());
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  LogFailure(DeliverMarkSheet(ctx, request.user, *cls, students->size(), *tmpl, ids->template_id,
                              /*templates_after=*/false));
}

telegram::InlineKeyboard UseTemplateReturnKeyboard(std::string_view template_id_text) {
  return {{telegram::InlineButton{"Return back.",
                                  vocab::WithID(vocab::kManageTemplate, template_id_text)}}};
}

std::string ClassChoiceText(const std::vector<models::Class>& classes) {
  std::string text(kChooseClassHeader);
  if (classes.empty()) return text + std::string(kNoClasses);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    text += fmt::format("\t\t{}) Name: {} - Grade: {} - ID: {}\n", i + 1, classes[i].Name,
                        classes[i].Grade, classes[i].ID);
  }
  return text;
}

std::string CriteriaListing(const std::vector<std::string>& criteria, bool for_error) {
  std::string text = for_error ? "\n" : "\n\tCriteria:\n";
  for (const auto& criterion : criteria) text += "\t\t" + criterion + "\n";
  return text;
}

std::string MarkSheetCaption(std::string_view class_name, std::int64_t class_id,
                             std::size_t students, std::string_view template_name,
                             std::int64_t template_id) {
  auto build = [&](std::string_view cls, std::string_view tpl) {
    return fmt::format(
        "✅ The file was successfully created.\n\n\tClass name: {}\n\tClass ID: {}\n\tNumber of "
        "students in the "
        "class: {}\n\tUsed template name: {}\n\tUsed template ID: {}",
        cls, class_id, students, tpl, template_id);
  };
  std::string caption = build(class_name, template_name);
  if (common::Utf16Length(caption) <= kCaptionLimit) return caption;
  // Share the room left by the fixed words between the two names: a short name
  // keeps all of it and the long one gets the rest.
  std::size_t fixed = common::Utf16Length(build("", ""));
  std::size_t room = kCaptionLimit > fixed ? kCaptionLimit - fixed : 0;
  std::size_t class_units = common::Utf16Length(class_name);
  std::size_t template_units = common::Utf16Length(template_name);
  std::size_t class_room = room / 2;
  if (class_units <= room / 2) {
    class_room = class_units;
  } else if (template_units <= room / 2) {
    class_room = room - template_units;
  }
  std::size_t template_room = room - class_room;
  return build(common::Shorten(class_name, class_room),
               common::Shorten(template_name, template_room));
}

std::string ScoresQuestion(std::string_view student_name) {
  return fmt::format(kScoresQuestion, student_name);
}

ScoreEntry DecideScoreEntry(const vocab::ScoresPosition& position, std::string_view text,
                            const std::vector<models::Student>& students,
                            const std::vector<std::string>& criteria) {
  ScoreEntry entry;
  auto lines = common::Split(text, "\n");
  std::vector<std::int64_t> points;
  for (const auto& line : lines) {
    auto value = common::ParseInt64(line);
    if (!value) break;
    points.push_back(*value);
  }
  if (points.size() != lines.size() || points.size() != criteria.size()) {
    entry.outcome = ScoreEntry::Outcome::kBadPoints;
    entry.reply = std::string(kBadScores) + CriteriaListing(criteria, true);
    return entry;
  }
  // The students may have changed since the stage was written; never reach past the list.
  if (position.index < 0 || static_cast<std::size_t>(position.index) >= students.size()) {
    entry.outcome = ScoreEntry::Outcome::kEntryLost;
    entry.stage = std::string(vocab::kStageMain);
    entry.reply = std::string(kEntryLost);
    return entry;
  }
  auto index = static_cast<std::size_t>(position.index);
  entry.student = students[index];
  entry.student.Points = common::json::EncodeIntArray(points);
  std::size_t next = index + 1;
  if (next == students.size()) {
    entry.outcome = ScoreEntry::Outcome::kLast;
    entry.stage = std::string(vocab::kStageMain);
    return entry;
  }
  entry.outcome = ScoreEntry::Outcome::kNext;
  entry.stage = vocab::ScoresStage(position.template_id_text, position.class_id_text,
                                   static_cast<std::int64_t>(next),
                                   static_cast<std::int64_t>(students.size()));
  entry.reply = std::string(kAccepted) + ScoresQuestion(students[next].Name);
  return entry;
}

common::Status UseTemplate(const Request& request, const Context& ctx) {
  std::string template_id_text = vocab::LastFieldText(request.text);
  auto classes = db::GetClassesByUserID(ctx.db, request.user);
  if (!classes) return common::Fail(classes.error());
  if (!classes->empty()) {
    auto written =
        db::SetStageByUserID(ctx.db, request.user, vocab::ChooseClassStage(template_id_text));
    if (!written) return common::Fail(written.error());
  }
  return SendScreen(ctx.bot, request.user, ClassChoiceText(*classes),
                    UseTemplateReturnKeyboard(template_id_text));
}

void UseTemplateClassIDHandler(const Request& request, const Context& ctx) {
  std::int64_t chat = request.user;
  std::string template_id_text = vocab::LastFieldText(request.stage);
  std::int64_t template_id = common::ParseInt64OrZero(template_id_text);

  auto class_id = common::ParseInt64(request.text);
  if (!class_id) return LogFailure(Reply(ctx, chat, kBadClassID, template_id_text));
  auto read = ReadClass(
      ctx, chat, *class_id, request.text,
      fmt::format("Class with ID {} doesn't exist. Please enter a valid ID.", request.text),
      template_id_text);
  if (!read) return;
  (void)db::SetStageByUserID(ctx.db, chat,
                             vocab::ScoresStage(template_id_text, request.text, 0,
                                                static_cast<std::int64_t>(read->students.size())));
  // A template that cannot be read still lets the question go out, with no
  // criteria listed; the failure is logged after it.
  auto criteria = ReadCriteria(ctx, chat, template_id);
  auto listed = criteria ? criteria->criteria : std::vector<std::string>();
  auto sent =
      Reply(ctx, chat, CriteriaListing(listed, false) + ScoresQuestion(read->students.front().Name),
            template_id_text);
  if (!sent) return LogFailure(sent);
  if (!criteria) common::Log(criteria.error().text);
}

void AddScoresToStudentTemplateHandler(const Request& request, const Context& ctx) {
  std::int64_t chat = request.user;
  vocab::ScoresPosition position = vocab::ParseScoresStage(request.stage);
  const std::string& template_text = position.template_id_text;
  if (!position.complete) {
    (void)db::SetStageByUserID(ctx.db, chat, std::string(vocab::kStageMain));
    return LogFailure(Reply(ctx, chat, kEntryLost, template_text));
  }
  auto read = ReadClass(ctx, chat, position.class_id, position.class_id_text,
                        fmt::format("Class with ID {} doesn't exist.", position.class_id_text),
                        template_text);
  if (!read) return;
  auto criteria = ReadCriteria(ctx, chat, position.template_id);
  auto listed = criteria ? criteria->criteria : std::vector<std::string>();

  ScoreEntry entry = DecideScoreEntry(position, request.text, read->students, listed);
  switch (entry.outcome) {
    case ScoreEntry::Outcome::kBadPoints: {
      // A template that cannot be read makes every answer wrong; its failure
      // is what the log needs.
      auto sent = Reply(ctx, chat, entry.reply, template_text);
      if (!criteria) return common::Log(criteria.error().text);
      return LogFailure(sent);
    }
    case ScoreEntry::Outcome::kEntryLost:
      (void)db::SetStageByUserID(ctx.db, chat, entry.stage);
      return LogFailure(Reply(ctx, chat, entry.reply, template_text));
    case ScoreEntry::Outcome::kNext:
    case ScoreEntry::Outcome::kLast:
      break;
  }
  if (auto stored = db::InsertPointsToStudent(ctx.db, entry.student); !stored) {
    (void)Reply(ctx, chat, kSomethingWentWrong, template_text);
    return common::Log(stored.error().text);
  }
  // After the last student the dialogue is over whatever happens next.
  (void)db::SetStageByUserID(ctx.db, chat, entry.stage);
  if (entry.outcome == ScoreEntry::Outcome::kNext) {
    return LogFailure(Reply(ctx, chat, entry.reply, template_text));
  }
  // Points were accepted, so there were criteria to match: the template was read.
  LogFailure(DeliverMarkSheet(ctx, chat, read->cls, read->students.size(), criteria->tmpl,
                              position.template_id, /*templates_after=*/true));
}

}  // namespace handlers
