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
constexpr std::string_view kNoClasses = "\t\tYou don't have classes. Go to Classes to add a new class.";
constexpr std::string_view kBadClassID = "Please enter a correct class ID. Try again.";
constexpr std::string_view kTryAgain = "Something went wrong. Please try again.";
constexpr std::string_view kTryAgainLater = "Something went wrong. Please try again later.";
constexpr std::string_view kScoresQuestion = "\n\nWhat scores do you want to add to the student {}? "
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
  return fmt::format("There are no students in the class. \nGo to Classes -> Class with ID {} -> Add Students",
                     class_id_text);
}

// Sends a reply of the dialogue with its return keyboard. Replies quote
// student names and criteria, which can make them too long for one message.
common::Status Reply(telegram::Client& bot, std::int64_t chat, std::string_view text,
                     std::string_view template_id_text) {
  return SendScreen(bot, chat, text, UseTemplateReturnKeyboard(template_id_text));
}

// The first failure among the given statuses, in order; success when none failed.
common::Status FirstFailure(std::initializer_list<const common::Status*> statuses) {
  for (const auto* status : statuses) {
    if (!*status) return *status;
  }
  return {};
}

// Reads the template's criteria; a failure leaves the list empty and is
// remembered in the status for the step's returned error.
struct CriteriaRead {
  std::vector<std::string> criteria;
  models::Template tmpl;
  common::Status read;
  common::Status decoded;
};

CriteriaRead ReadCriteria(std::int64_t chat, std::int64_t template_id) {
  CriteriaRead result;
  auto tmpl = db::GetTemplateByUserID(chat, template_id);
  if (!tmpl) {
    result.read = common::Fail(tmpl.error());
    return result;
  }
  result.tmpl = std::move(*tmpl);
  if (auto criteria = common::json::DecodeStringArray(result.tmpl.Criteria)) {
    result.criteria = std::move(*criteria);
  } else {
    result.decoded = common::Fail(criteria.error());
  }
  return result;
}

// Cuts text to at most max_units UTF-16 code units, ending in "…" when cut.
std::string Shorten(std::string_view text, std::size_t max_units) {
  if (common::Utf16Length(text) <= max_units) return std::string(text);
  if (max_units == 0) return {};
  std::string valid = common::ToValidUtf8(text);
  valid.resize(common::Utf16Prefix(valid, max_units - 1));  // room for the ellipsis
  return valid + "…";
}

// Orders the workbook and sends it with its caption. When the workbook cannot
// be had or the document is refused, the teacher is told so and offered the
// button that sends it again. The template list follows a document, sent or
// not, when asked for. Returns the failure of the document, or of the reply
// that reports a failed workbook request.
common::Status DeliverMarkSheet(telegram::Client& bot, std::int64_t chat, const models::Class& cls,
                                std::size_t students, const models::Template& tmpl,
                                std::int64_t template_id, bool templates_after) {
  auto keyboard = ResendSheetKeyboard(template_id, cls.ID);
  auto workbook = UseTemplateGetData(chat, cls.ID, template_id);
  if (!workbook) {
    return SendScreen(bot, chat, SheetNotSentText(&workbook.error()), keyboard);
  }
  common::Status sent = bot.SendDocument(chat, cls.Name + ".xlsx", *workbook,
                                         MarkSheetCaption(cls.Name, cls.ID, students, tmpl.Name, tmpl.ID));
  if (!sent) {
    if (auto told = SendScreen(bot, chat, SheetNotSentText(nullptr), keyboard); !told) {
      common::Log(told.error().text);
    }
  }
  if (templates_after) (void)ShowTemplates(chat, bot);
  return sent;
}

}  // namespace

telegram::InlineKeyboard ResendSheetKeyboard(std::int64_t template_id, std::int64_t class_id) {
  return {{telegram::InlineButton{std::string(kResendSheetLabel),
                                  vocab::ResendSheetData(template_id, class_id)}}};
}

std::string SheetNotSentText(const common::Error* service_error) {
  if (!service_error) return std::string(kSheetNotSent);
  return std::string(kTryAgainLater) + "\n\n" + service_error->text + "\n\n" + std::string(kSheetNotSent);
}

void ResendMarkSheet(const Request& request, telegram::Client& bot) {
  auto ids = vocab::ParseResendSheetData(request.text);
  if (!ids) return;
  auto keyboard = ResendSheetKeyboard(ids->template_id, ids->class_id);
  auto report = [&](const common::Error& error) {
    common::Log(error.text);
    if (auto sent = SendScreen(bot, request.user, SheetNotSentText(&error), keyboard); !sent) {
      common::Log(sent.error().text);
    }
  };
  // Every read is scoped by the presser: a class or template of someone else
  // is simply not found, and such a press gets nothing.
  auto cls = db::GetClassByUserID(request.user, ids->class_id);
  if (!cls) return report(cls.error());
  if (*cls == models::Class{}) return;
  auto tmpl = db::GetTemplateByUserID(request.user, ids->template_id);
  if (!tmpl) {
    if (tmpl.error().kind != common::ErrorKind::kNoRow) report(tmpl.error());
    return;
  }
  auto students = db::GetStudentsByClassID(cls->ID, request.user);
  if (!students) return report(students.error());
  DeletePressedMessage(request, bot, kDeleteFailedFormat);
  if (auto delivered = DeliverMarkSheet(bot, request.user, *cls, students->size(), *tmpl, ids->template_id,
                                        /*templates_after=*/false);
      !delivered) {
    common::Log(delivered.error().text);
  }
}

telegram::InlineKeyboard UseTemplateReturnKeyboard(std::string_view template_id_text) {
  return {{telegram::InlineButton{"Return back.", vocab::WithID(vocab::kManageTemplate, template_id_text)}}};
}

std::string ClassChoiceText(const std::vector<models::Class>& classes) {
  std::string text(kChooseClassHeader);
  if (classes.empty()) return text + std::string(kNoClasses);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    text += fmt::format("\t\t{}) Name: {} - Grade: {} - ID: {}\n", i + 1, classes[i].Name, classes[i].Grade,
                        classes[i].ID);
  }
  return text;
}

std::string CriteriaListing(const std::vector<std::string>& criteria, bool for_error) {
  std::string text = for_error ? "\n" : "\n\tCriteria:\n";
  for (const auto& criterion : criteria) text += "\t\t" + criterion + "\n";
  return text;
}

std::string MarkSheetCaption(std::string_view class_name, std::int64_t class_id, std::size_t students,
                             std::string_view template_name, std::int64_t template_id) {
  auto build = [&](std::string_view cls, std::string_view tpl) {
    return fmt::format(
        "✅ The file was successfully created.\n\n\tClass name: {}\n\tClass ID: {}\n\tNumber of students in the "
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
  return build(Shorten(class_name, class_room), Shorten(template_name, template_room));
}

common::Status UseTemplate(telegram::Client& bot, const telegram::Update& update) {
  const auto& query = *update.callback_query;
  std::string template_id_text = vocab::LastFieldText(query.data);
  auto classes = db::GetClassesByUserID(query.from_id);
  if (!classes) return common::Fail(classes.error());
  if (!classes->empty()) {
    auto written = db::SetStageByUserID(query.from_id, vocab::ChooseClassStage(template_id_text));
    if (!written) return common::Fail(written.error());
  }
  return SendScreen(bot, query.from_id, ClassChoiceText(*classes), UseTemplateReturnKeyboard(template_id_text));
}

common::Status UseTemplateClassIDHandler(const std::string& stage, telegram::Client& bot,
                                         const telegram::Update& update) {
  const auto& message = *update.message;
  std::int64_t chat = message.chat_id;
  std::string template_id_text = vocab::LastFieldText(stage);
  std::int64_t template_id = common::ParseInt64OrZero(template_id_text);

  auto class_id = common::ParseInt64(message.text);
  if (!class_id) return Reply(bot, chat, kBadClassID, template_id_text);

  auto cls = db::GetClassByUserID(chat, *class_id);
  if (!cls) {
    (void)Reply(bot, chat, kTryAgain, template_id_text);
    return common::Fail(cls.error());
  }
  if (*cls == models::Class{}) {
    return Reply(bot, chat, fmt::format("Class with ID {} doesn't exist. Please enter a valid ID.", message.text),
                 template_id_text);
  }
  auto students = db::GetStudentsByClassID(*class_id, chat);
  if (!students || students->empty()) {
    auto sent = Reply(bot, chat, NoStudentsText(message.text), template_id_text);
    if (!students) return common::Fail(students.error());
    return sent;
  }
  (void)db::SetStageByUserID(chat, vocab::ScoresStage(template_id_text, message.text, 0,
                                                       static_cast<std::int64_t>(students->size())));
  CriteriaRead criteria = ReadCriteria(chat, template_id);
  common::Status sent =
      Reply(bot, chat, CriteriaListing(criteria.criteria, false) + fmt::format(fmt::runtime(kScoresQuestion), students->front().Name),
            template_id_text);
  return FirstFailure({&sent, &criteria.decoded, &criteria.read});
}

common::Status AddScoresToStudentTemplateHandler(const std::string& stage, telegram::Client& bot,
                                                 const telegram::Update& update) {
  const auto& message = *update.message;
  std::int64_t chat = message.chat_id;
  vocab::ScoresPosition position = vocab::ParseScoresStage(stage);
  const std::string& template_text = position.template_id_text;
  if (!position.complete) {
    (void)db::SetStageByUserID(chat, std::string(vocab::kStageMain));
    return Reply(bot, chat, kEntryLost, template_text);
  }

  auto cls = db::GetClassByUserID(chat, position.class_id);
  if (!cls) {
    (void)Reply(bot, chat, kTryAgain, template_text);
    return common::Fail(cls.error());
  }
  if (*cls == models::Class{}) {
    return Reply(bot, chat, fmt::format("Class with ID {} doesn't exist.", position.class_id_text), template_text);
  }
  auto students = db::GetStudentsByClassID(cls->ID, chat);
  if (!students || students->empty()) {
    auto sent = Reply(bot, chat, NoStudentsText(position.class_id_text), template_text);
    if (!students) return common::Fail(students.error());
    return sent;
  }
  CriteriaRead criteria = ReadCriteria(chat, position.template_id);

  std::vector<std::int64_t> points;
  bool parsed = true;
  for (const auto& line : common::Split(message.text, "\n")) {
    auto value = common::ParseInt64(line);
    if (!value) {
      parsed = false;
      break;
    }
    points.push_back(*value);
  }
  if (!parsed || points.size() != criteria.criteria.size()) {
    common::Status sent =
        Reply(bot, chat, std::string(kBadScores) + CriteriaListing(criteria.criteria, true), template_text);
    return FirstFailure({&criteria.decoded, &criteria.read, &sent});
  }

  // The students may have changed since the stage was written; never reach past the list.
  if (position.index < 0 || static_cast<std::size_t>(position.index) >= students->size()) {
    (void)db::SetStageByUserID(chat, std::string(vocab::kStageMain));
    return Reply(bot, chat, kEntryLost, template_text);
  }
  models::Student student = (*students)[static_cast<std::size_t>(position.index)];
  student.Points = common::json::EncodeIntArray(points);
  if (auto stored = db::InsertPointsToStudent(student); !stored) {
    (void)Reply(bot, chat, kTryAgain, template_text);
    return common::Fail(stored.error());
  }

  std::size_t next = static_cast<std::size_t>(position.index) + 1;
  if (next < students->size()) {
    (void)db::SetStageByUserID(chat, vocab::ScoresStage(template_text, position.class_id_text,
                                                         static_cast<std::int64_t>(next),
                                                         static_cast<std::int64_t>(students->size())));
    return Reply(bot, chat,
                 std::string(kAccepted) + fmt::format(fmt::runtime(kScoresQuestion), (*students)[next].Name),
                 template_text);
  }

  // The last student: the dialogue is over whatever happens next.
  (void)db::SetStageByUserID(chat, std::string(vocab::kStageMain));
  return DeliverMarkSheet(bot, chat, *cls, students->size(), criteria.tmpl, position.template_id,
                          /*templates_after=*/true);
}

}  // namespace handlers
