#include "handlers/template_use.h"

#include "common/json.h"
#include "common/text.h"
#include "db/classes.h"
#include "db/templates.h"
#include "handlers/menu.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

constexpr std::size_t kCaptionLimit = 1024;
constexpr FailureLog kMessageSendFailed = "An error occured while sending a message: {}";

// A reply of the dialogue, with its return keyboard.
Send Ask(std::vector<Phrase> text, std::string_view template_id_text,
         FailureLog on_failure = kLogError) {
  return Send{Reply{std::move(text), UseTemplateReturnKeyboard(template_id_text)}, on_failure};
}

Phrase NoStudents(std::string_view class_id_text) {
  return {Text::kNoStudents, {{"id", class_id_text}}};
}

// The template with its criteria decoded.
common::Result<TemplateCriteria> ReadCriteria(db::Pool& db, std::int64_t user,
                                              std::int64_t template_id) {
  ASSIGN_OR_RETURN(auto tmpl, db::GetTemplateByUserID(db, user, template_id));
  ASSIGN_OR_RETURN(auto criteria, common::json::DecodeStringArray(tmpl.Criteria),
                   "reading a template's criteria");
  return TemplateCriteria{std::move(tmpl), std::move(criteria)};
}

// The class, then its students, then the template: each only when what came
// before lets the dialogue go on.
ClassRead ReadClass(db::Pool& db, std::int64_t user, std::int64_t class_id,
                    std::int64_t template_id) {
  ClassRead read{.cls = db::GetClassByUserID(db, user, class_id)};
  if (!read.cls || *read.cls == models::Class{}) return read;
  read.students = db::GetStudentsByClassID(db, read.cls->ID, user);
  if (!read.students || read.students->empty()) return read;
  read.criteria = ReadCriteria(db, user, template_id);
  return read;
}

// The replies when the class named cannot be used; nothing when it can.
std::optional<Outcome> ClassUnusable(const ClassRead& read, const Phrase& missing,
                                     std::string_view class_id_text,
                                     std::string_view template_id_text) {
  if (!read.cls) {
    return Outcome{
        .actions = {Ask({{Text::kSomethingWentWrong}}, template_id_text, FailureLog::None()),
                    LogLine{read.cls.error().Logged()}}};
  }
  if (*read.cls == models::Class{}) return Outcome{.actions = {Ask({missing}, template_id_text)}};
  if (!read.students) {
    return Outcome{
        .actions = {Ask({NoStudents(class_id_text)}, template_id_text, FailureLog::None()),
                    LogLine{read.students.error().Logged()}}};
  }
  if (read.students->empty()) {
    return Outcome{.actions = {Ask({NoStudents(class_id_text)}, template_id_text)}};
  }
  return std::nullopt;
}

}  // namespace

InlineRows ResendSheetKeyboard(std::int64_t template_id, std::int64_t class_id) {
  return {{Button{{Text::kResendSheetButton}, vocab::ResendSheetData(template_id, class_id)}}};
}

InlineRows UseTemplateReturnKeyboard(std::string_view template_id_text) {
  return {
      {Button{{Text::kReturnBackDot}, vocab::WithID(vocab::kManageTemplate, template_id_text)}}};
}

Reply SheetNotSent(const common::Error* service_error, std::int64_t template_id,
                   std::int64_t class_id) {
  Reply reply{{}, ResendSheetKeyboard(template_id, class_id)};
  if (service_error) {
    reply.text.push_back({Text::kSheetServiceFailed, {{"error", service_error->text}}});
  }
  reply.text.push_back({Text::kSheetNotSent});
  return reply;
}

std::vector<Phrase> ClassChoiceText(const std::vector<models::Class>& classes) {
  std::vector<Phrase> text = {{Text::kChooseClassHeader}};
  if (classes.empty()) text.push_back({Text::kNoClassesToUse});
  std::int64_t position = 0;
  for (const auto& cls : classes) {
    text.push_back(
        {Text::kClassLine,
         {{"number", ++position}, {"name", cls.Name}, {"grade", cls.Grade}, {"id", cls.ID}}});
  }
  return text;
}

std::vector<Phrase> CriteriaListing(const std::vector<std::string>& criteria, bool for_error) {
  std::vector<Phrase> text;
  if (!for_error) text.push_back({Text::kCriteriaHeader});
  for (const auto& criterion : criteria) {
    text.push_back({Text::kCriterionLine, {{"criterion", criterion}}});
  }
  return text;
}

std::string MarkSheetCaption(Language language, std::string_view class_name, std::int64_t class_id,
                             std::size_t students, std::string_view template_name,
                             std::int64_t template_id) {
  auto build = [&](std::string_view cls, std::string_view tpl) {
    return Render(language, Phrase{Text::kCaption,
                                   {{"class_name", cls},
                                    {"class_id", class_id},
                                    {"count", static_cast<std::int64_t>(students)},
                                    {"template_name", tpl},
                                    {"template_id", template_id}}});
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

Phrase ScoresQuestion(std::string_view student_name) {
  return {Text::kScoresQuestion, {{"name", student_name}}};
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
    entry.reply = {{Text::kBadScores}};
    auto listing = CriteriaListing(criteria, true);
    entry.reply.insert(entry.reply.end(), listing.begin(), listing.end());
    return entry;
  }
  // The students may have changed since the stage was written; never reach past the list.
  if (position.index < 0 || static_cast<std::size_t>(position.index) >= students.size()) {
    entry.outcome = ScoreEntry::Outcome::kEntryLost;
    entry.stage = std::string(vocab::kStageMain);
    entry.reply = {{Text::kEntryLost}};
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
  entry.reply = {{Text::kAccepted}, ScoresQuestion(students[next].Name)};
  return entry;
}

Outcome DecideUseTemplate(const Request& request,
                          const common::Result<std::vector<models::Class>>& classes) {
  std::string template_id_text = vocab::LastFieldText(request.text);
  Send try_again{Say(Text::kTryAgainLater), kMessageSendFailed};
  if (!classes) {
    return {
        .stage = std::string(vocab::kStageMain),
        .actions = {DeletePressed{kCardDeleteFailed}, LogLine{classes.error().Logged()}, try_again},
        .write_failure_log = FailureLog::None()};
  }
  Outcome outcome{
      .actions = {DeletePressed{kCardDeleteFailed},
                  Send{.reply = Reply{ClassChoiceText(*classes),
                                      UseTemplateReturnKeyboard(template_id_text)},
                       .if_failed = {try_again},
                       .stage_if_failed = std::string(vocab::kStageMain)}},
      .if_write_failed = std::vector<Action>{DeletePressed{kCardDeleteFailed}, try_again},
      .stage_if_write_failed = std::string(vocab::kStageMain)};
  // Without a class there is nothing to choose: the teacher stays where they are.
  if (!classes->empty()) outcome.stage = vocab::ChooseClassStage(template_id_text);
  return outcome;
}

Outcome UseTemplateStep(const Request& request, db::Pool& db) {
  return DecideUseTemplate(request, db::GetClassesByUserID(db, request.user));
}

Outcome DecideClassChoice(const Request& request, const ClassRead& read) {
  std::string template_id_text = vocab::LastFieldText(request.stage);
  if (!common::ParseInt64(request.text)) {
    return {.actions = {Ask({{Text::kBadClassID}}, template_id_text)}};
  }
  if (auto unusable = ClassUnusable(read, {Text::kChosenClassMissing, {{"id", request.text}}},
                                    request.text, template_id_text)) {
    return *unusable;
  }
  // A template that cannot be read still lets the question go out, with no
  // criteria listed; the failure is logged after it.
  auto text =
      CriteriaListing(read.criteria ? read.criteria->criteria : std::vector<std::string>(), false);
  text.push_back(ScoresQuestion(read.students->front().Name));
  Outcome outcome{.stage = vocab::ScoresStage(template_id_text, request.text, 0,
                                              static_cast<std::int64_t>(read.students->size())),
                  .actions = {Ask(std::move(text), template_id_text)},
                  .write_failure_log = FailureLog::None()};
  std::get<Send>(outcome.actions.back()).stop_if_failed = true;
  if (!read.criteria) outcome.actions.push_back(LogLine{read.criteria.error().Logged()});
  return outcome;
}

Outcome UseTemplateClassIDHandler(const Request& request, db::Pool& db) {
  auto class_id = common::ParseInt64(request.text);
  if (!class_id) return DecideClassChoice(request, {});
  return DecideClassChoice(
      request, ReadClass(db, request.user, *class_id, vocab::LastFieldID(request.stage)));
}

Outcome DecideScores(const Request& request, const ClassRead& read) {
  vocab::ScoresPosition position = vocab::ParseScoresStage(request.stage);
  const std::string& template_text = position.template_id_text;
  if (!position.complete) {
    return {.stage = std::string(vocab::kStageMain),
            .actions = {Ask({{Text::kEntryLost}}, template_text)},
            .write_failure_log = FailureLog::None()};
  }
  if (auto unusable =
          ClassUnusable(read, {Text::kEntryClassMissing, {{"id", position.class_id_text}}},
                        position.class_id_text, template_text)) {
    return *unusable;
  }
  auto listed = read.criteria ? read.criteria->criteria : std::vector<std::string>();
  ScoreEntry entry = DecideScoreEntry(position, request.text, *read.students, listed);
  switch (entry.outcome) {
    case ScoreEntry::Outcome::kBadPoints:
      // A template that cannot be read makes every answer wrong; its failure
      // is what the log needs.
      if (!read.criteria) {
        return {.actions = {Ask(entry.reply, template_text, FailureLog::None()),
                            LogLine{read.criteria.error().Logged()}}};
      }
      return {.actions = {Ask(entry.reply, template_text)}};
    case ScoreEntry::Outcome::kEntryLost:
      return {.stage = entry.stage,
              .actions = {Ask(entry.reply, template_text)},
              .write_failure_log = FailureLog::None()};
    case ScoreEntry::Outcome::kNext:
    case ScoreEntry::Outcome::kLast:
      break;
  }
  Outcome outcome{.writes = {db::InsertPointsToStudent(entry.student)},
                  .stage = entry.stage,
                  .if_write_failed = std::vector<Action>{
                      Ask({{Text::kSomethingWentWrong}}, template_text, FailureLog::None())}};
  if (entry.outcome == ScoreEntry::Outcome::kNext) {
    outcome.actions.push_back(Ask(entry.reply, template_text));
    return outcome;
  }
  // Points were accepted, so there were criteria to match: the template was read.
  outcome.actions.push_back(DeliverSheet{.template_id = position.template_id,
                                         .class_id = read.cls->ID,
                                         .class_name = read.cls->Name,
                                         .template_name = read.criteria->tmpl.Name,
                                         .students = read.students->size(),
                                         .templates_after = true});
  return outcome;
}

Outcome AddScoresToStudentTemplateHandler(const Request& request, db::Pool& db) {
  vocab::ScoresPosition position = vocab::ParseScoresStage(request.stage);
  if (!position.complete) return DecideScores(request, {});
  return DecideScores(request,
                      ReadClass(db, request.user, position.class_id, position.template_id));
}

Outcome ResendMarkSheet(const Request& request, db::Pool& db) {
  auto ids = vocab::ParseResendSheetData(request.text);
  if (!ids) return {};
  auto report = [&](const common::Error& error) {
    return Outcome{.actions = {LogLine{error.Logged()},
                               Send{SheetNotSent(&error, ids->template_id, ids->class_id)}}};
  };
  // Every read is scoped by the presser: a class or template of someone else
  // is simply not found, and such a press gets nothing.
  auto cls = db::GetClassByUserID(db, request.user, ids->class_id);
  if (!cls) return report(cls.error());
  if (*cls == models::Class{}) return {};
  auto tmpl = db::GetTemplateByUserID(db, request.user, ids->template_id);
  if (!tmpl)
    return tmpl.error().kind == common::ErrorKind::kNoRow ? Outcome{} : report(tmpl.error());
  auto students = db::GetStudentsByClassID(db, cls->ID, request.user);
  if (!students) return report(students.error());
  return {.actions = {DeletePressed{kDeleteFailed}, DeliverSheet{.template_id = ids->template_id,
                                                                 .class_id = cls->ID,
                                                                 .class_name = cls->Name,
                                                                 .template_name = tmpl->Name,
                                                                 .students = students->size()}}};
}

}  // namespace handlers
