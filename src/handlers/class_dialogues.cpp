#include "handlers/class_dialogues.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "db/classes.h"
#include "db/users.h"
#include "handlers/class_screens.h"
#include "handlers/menu.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

constexpr std::string_view kSendFailedFormat = "An error occured while sending the message: {}";
// The removal steps' own wording, with a blank at the end.
constexpr std::string_view kRemovalSendFailedFormat =
    "An error occured while sending the message: {} ";
constexpr std::string_view kStudentSendFailedFormat =
    "An error occured while sending a message: {}";
constexpr std::string_view kPromptSendFailedFormat =
    "Something went wrong while sending message: {}";
constexpr std::string_view kStageFailedFormat = "Something went from while setting the stage: {}";
constexpr std::string_view kClassesFailedFormat = "An error occured in Classes Query Method: {}";
constexpr std::string_view kClassFailedFormat = "An error occured in Class Query Method: {}";
constexpr std::string_view kListAfterRemovalFailedFormat =
    "An error occured while sending classes: {}";
constexpr std::string_view kMainAfterRemovalFailedFormat =
    "An error occured while setting the stage to main: {}";

void LogFailure(common::ErrorFormat format, const common::Error& error) {
  common::LogError(format, error.text);
}

common::Status Reply(const Context& ctx, std::int64_t user, std::string_view text,
                     const telegram::InlineKeyboard& keyboard = {}) {
  telegram::ReplyMarkup markup;
  if (!keyboard.empty()) markup = keyboard;
  return ctx.bot.SendMessage(user, text, markup);
}

// A reply whose failure is logged with the given format.
void ReplyOrLog(const Context& ctx, std::int64_t user, std::string_view text,
                const telegram::InlineKeyboard& keyboard, common::ErrorFormat failure_format) {
  if (auto sent = Reply(ctx, user, text, keyboard); !sent) LogFailure(failure_format, sent.error());
}

// After a class was removed: the list, then back to "main"; each failure gets
// a system-error reply of its own.
void ShowClassesAfterRemoval(const Request& request, const Context& ctx) {
  if (auto shown = ShowClasses(request.user, ctx); !shown) {
    (void)Reply(ctx, request.user, kSystemError);
    LogFailure(kListAfterRemovalFailedFormat, shown.error());
  }
  if (auto set = db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageMain)); !set) {
    (void)Reply(ctx, request.user, kSystemError);
    LogFailure(kMainAfterRemovalFailedFormat, set.error());
  }
}

void ShowClassOrLog(const Request& request, const Context& ctx, std::int64_t classID,
                    common::ErrorFormat failure_format) {
  if (auto shown = ShowClass(request.user, ctx, classID); !shown) {
    LogFailure(failure_format, shown.error());
  }
}

// The two student prompts: the stage carries the class ID exactly as the
// button's data wrote it.
void StudentsPrompt(const Request& request, const Context& ctx, std::string_view stage_prefix,
                    std::string_view prompt) {
  std::string class_id = vocab::LastFieldText(request.text);
  if (auto set = db::SetStageByUserID(ctx.db, request.user, vocab::WithID(stage_prefix, class_id));
      !set) {
    LogFailure(kStageFailedFormat, set.error());
  }
  ReplyOrLog(ctx, request.user, prompt, StudentPromptKeyboard(class_id), kPromptSendFailedFormat);
}

}  // namespace

ClassAnswer ReadClassAnswer(std::string_view text) {
  ClassAnswer answer;
  auto lines = common::Split(common::TrimSpace(text), "\n");
  if (lines.size() != 2) {
    answer.reprompt = kClassOrderPrompt;
    return answer;
  }
  auto grade = common::ParseInt64(lines[1]);
  if (!grade) {
    answer.reprompt = kClassGradePrompt;
    return answer;
  }
  answer.name = std::move(lines[0]);
  answer.grade = *grade;
  return answer;
}

telegram::InlineKeyboard StudentPromptKeyboard(std::string_view class_id_text) {
  return {
      {telegram::InlineButton{"Return back.", vocab::WithID(vocab::kManageClass, class_id_text)}}};
}

void AddClassPrompt(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  auto set = db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageAddClass));
  if (!set) {
    common::Log(set.error().text);
  } else if (!*set) {
    common::Log("User with this id doesn't exist");
  }
  if (auto sent = Reply(ctx, request.user, kClassDetailsPrompt, ReturnToClassesKeyboard); !sent) {
    common::Log(sent.error().text);
  }
}

void AddClassStep(const Request& request, const Context& ctx) {
  ClassAnswer answer = ReadClassAnswer(request.text);
  if (!answer.reprompt.empty()) {
    if (auto sent = Reply(ctx, request.user, answer.reprompt, ReturnToClassesKeyboard); !sent) {
      common::Log(sent.error().text);
    }
    return;
  }
  auto added = db::AddClass(ctx.db, request.user, answer.name, answer.grade);
  if (!added) common::Log(added.error().text);
  if (auto sent = Reply(ctx, request.user, added ? kClassAdded : kClassNotAdded); !sent) {
    common::Log(sent.error().text);
    return;
  }
  if (!added) return;
  if (!ShowClasses(request.user, ctx)) (void)Reply(ctx, request.user, kTryAgainLater);
  if (!db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageMain))) {
    (void)Reply(ctx, request.user, kTryAgainLater);
  }
}

void RemoveClassPrompt(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  auto set = db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageRemoveClass));
  common::Status sent;
  if (!set) {
    common::Log(set.error().text);
    sent = Reply(ctx, request.user, kTryAgainLater, CancelKeyboard);
  } else if (!*set) {
    common::Logf("User with ID {} doesn't exist", request.user);
    sent = Reply(ctx, request.user, kNotRegistered, ReturnToClassesKeyboard);
  } else {
    sent = Reply(ctx, request.user, kRemoveClassPrompt, ReturnToClassesKeyboard);
  }
  if (!sent) LogFailure(kSendFailedFormat, sent.error());
}

void RemoveClassStep(const Request& request, const Context& ctx) {
  auto id = common::ParseInt64(request.text);
  if (!id) {
    ReplyOrLog(ctx, request.user, kClassIDNotInteger, CancelKeyboard, kRemovalSendFailedFormat);
    return;
  }
  auto removed = db::RemoveClass(ctx.db, request.user, *id);
  if (!removed) {
    common::Log(removed.error().text);
    ReplyOrLog(ctx, request.user, kSomethingWentWrong, ReturnToClassesKeyboard,
               kRemovalSendFailedFormat);
    return;
  }
  if (!*removed) {
    ReplyOrLog(ctx, request.user, kNoSuchClass, ReturnToClassesKeyboard, kRemovalSendFailedFormat);
    return;
  }
  ReplyOrLog(ctx, request.user, kClassRemoved, {}, kRemovalSendFailedFormat);
  ShowClassesAfterRemoval(request, ctx);
}

void DeleteClass(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  std::int64_t class_id = vocab::LastFieldID(request.text);
  auto removed = db::RemoveClass(ctx.db, request.user, class_id);
  if (!removed) common::Log(removed.error().text);
  bool gone = removed && *removed;
  auto sent = Reply(ctx, request.user,
                    !removed ? kSomethingWentWrong
                    : gone   ? kClassRemoved
                             : kNoSuchClass);
  if (!gone) ShowClassOrLog(request, ctx, class_id, kClassFailedFormat);
  if (!sent) LogFailure(kRemovalSendFailedFormat, sent.error());
  if (gone) ShowClassesAfterRemoval(request, ctx);
}

void ReturnToClasses(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  (void)db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageMain));
  if (auto shown = ShowClasses(request.user, ctx); !shown) {
    LogFailure(kClassesFailedFormat, shown.error());
  }
}

void ManageClass(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  ShowClassOrLog(request, ctx, vocab::LastFieldID(request.text), kClassFailedFormat);
}

void AddStudentsPrompt(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  StudentsPrompt(request, ctx, vocab::kStageAddStudents, kStudentNamesPrompt);
}

void RemoveStudentsPrompt(const Request& request, const Context& ctx) {
  // The card stays: the user reads the student's number from it.
  StudentsPrompt(request, ctx, vocab::kStageRemoveStudents, kStudentNumberPrompt);
}

void AddStudentsStep(const Request& request, const Context& ctx) {
  std::int64_t class_id = vocab::LastFieldID(request.stage);
  bool all_added = true;
  // Every line is a name as typed, an empty one included.
  for (auto& name : common::Split(request.text, "\n")) {
    models::Student student;
    student.Name = std::move(name);
    student.ClassID = class_id;
    student.UserID = request.user;
    if (auto added = db::AddStudentToUser(ctx.db, student); !added) {
      all_added = false;
      LogFailure("An error occured while adding student: {}", added.error());
    }
  }
  ReplyOrLog(ctx, request.user, all_added ? kStudentsAdded : kTryAgainLater, {},
             kStudentSendFailedFormat);
  if (auto set = db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageMain)); !set) {
    common::Log(set.error().text);
  }
  ShowClassOrLog(request, ctx, class_id, kClassesFailedFormat);
}

void RemoveStudentStep(const Request& request, const Context& ctx) {
  std::int64_t class_id = vocab::LastFieldID(request.stage);
  std::string_view reply = kStudentRemoved;
  if (auto number = common::ParseInt64(request.text); !number) {
    reply = kStudentNumberNotInteger;
  } else if (auto students = db::GetStudentsByClassID(ctx.db, class_id, request.user); !students) {
    common::Log(students.error().text);
    reply = kTryAgainLater;
  } else if (*number < 1 || *number > static_cast<std::int64_t>(students->size())) {
    reply = kNoSuchStudent;
  } else {
    const auto& student = (*students)[static_cast<std::size_t>(*number - 1)];
    auto removed = db::RemoveStudentByClassID(ctx.db, request.user, class_id, student.ID);
    if (!removed) {
      common::Log(removed.error().text);
      reply = kTryAgainLater;
    } else if (!*removed) {
      reply = kStudentNotRemoved;
    }
  }
  ReplyOrLog(ctx, request.user, reply, {}, kStudentSendFailedFormat);
  if (auto set = db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageMain)); !set) {
    common::Log(set.error().text);
  }
  ShowClassOrLog(request, ctx, class_id, kClassesFailedFormat);
}

}  // namespace handlers
