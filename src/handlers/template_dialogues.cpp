#include "handlers/template_dialogues.h"

#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "db/templates.h"
#include "db/users.h"
#include "handlers/menu.h"
#include "handlers/template_screens.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

constexpr std::string_view kTemplateAdded = "Template Added Successfuly!";
constexpr std::string_view kTemplateDeleted = "Template deleted successfully!";
constexpr std::string_view kTemplateMissing = "Template doesn't exist.";
constexpr std::string_view kStoreFailed = "An error has occured.";
constexpr std::string_view kConfirmationFailed = "Something went wrong.";
constexpr std::string_view kListFailedFormat = "An error occured in Templates Query Method: {}";

void LogIfFailed(const common::Status& status) {
  if (!status) common::Log(status.error().text);
}

void ShowTemplatesOrLog(std::int64_t user, const Context& ctx) {
  if (auto shown = ShowTemplates(user, ctx); !shown) {
    common::Logf(kListFailedFormat, shown.error().text);
  }
}

void SetStageOrLog(const Context& ctx, std::int64_t user, std::string stage) {
  if (auto set = db::SetStageByUserID(ctx.db, user, stage); !set) common::Log(set.error().text);
}

}  // namespace

std::vector<std::string> AnswerLines(std::string_view text) {
  return common::Split(common::TrimSpace(text), "\n");
}

HeaderAnswer ReadHeaderAnswer(std::string_view text) {
  auto lines = AnswerLines(text);
  if (lines.size() != 4) return {.tmpl = std::nullopt, .reprompt = kHeaderPromptB};
  if (!common::ParseInt64(lines[1])) return {.tmpl = std::nullopt, .reprompt = kHeaderPromptA};
  models::Template tmpl;
  tmpl.Name = lines[0];
  tmpl.Header = {lines[1], lines[2], lines[3]};
  return {.tmpl = std::move(tmpl), .reprompt = {}};
}

bool IsCriterionLine(std::string_view line) {
  auto pieces = common::Split(common::TrimSpace(line), " ");
  return pieces.size() == 2 && common::ParseInt64(pieces[1]).has_value();
}

bool AreCriteriaLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return false;
  for (const auto& line : lines) {
    if (!IsCriterionLine(line)) return false;
  }
  return true;
}

telegram::InlineKeyboard AbandonTemplateKeyboard(std::string_view template_id_text) {
  return {{{"Return back", vocab::WithID(vocab::kAbandonTemplate, template_id_text)}}};
}

telegram::InlineKeyboard DeleteConfirmationKeyboard(std::string_view template_id_text) {
  return {{{"Yes", vocab::WithID(vocab::kConfirmDeleteTemplate, template_id_text)},
           {"No", vocab::WithID(vocab::kManageTemplate, template_id_text)}}};
}

telegram::InlineKeyboard BackToTemplateKeyboard(std::string_view template_id_text) {
  return {{{"Return back", vocab::WithID(vocab::kManageTemplate, template_id_text)}}};
}

std::string DeleteConfirmationText(std::string_view template_id_text) {
  return "Do you want to delete the template with ID " + std::string(template_id_text) + "?";
}

void AddTemplatePrompt(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  auto set = db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageAddTemplate));
  common::Status sent;
  if (!set) {
    common::Log(set.error().text);
    sent = ctx.bot.SendMessage(request.user, kTryAgainLater, CancelKeyboard);
  } else if (!*set) {
    common::Logf("User with ID {} doesn't exist", request.user);
    sent = ctx.bot.SendMessage(request.user, kNotRegistered, ReturnToTemplatesKeyboard);
  } else {
    sent = ctx.bot.SendMessage(request.user, kHeaderPromptA, ReturnToTemplatesKeyboard);
  }
  if (!sent) common::Logf("An error occured while sending the message: {}", sent.error().text);
}

void AddTemplateHeaderStep(const Request& request, const Context& ctx) {
  auto answer = ReadHeaderAnswer(request.text);
  if (!answer.tmpl) {
    LogIfFailed(ctx.bot.SendMessage(request.user, answer.reprompt, ReturnToTemplatesKeyboard));
    return;
  }
  answer.tmpl->UserID = request.user;
  auto id = db::AddTemplateStageFirst(ctx.db, *answer.tmpl);
  if (!id) {
    common::Log(id.error().text);
    LogIfFailed(ctx.bot.SendMessage(request.user,
                                    "An error has occured. " + common::MaskSecrets(id.error().text),
                                    ReturnToTemplatesKeyboard));
    return;
  }
  // The stage moves on only once the user has seen the criteria prompt.
  if (auto sent = ctx.bot.SendMessage(request.user, kCriteriaPrompt); !sent) {
    common::Log(sent.error().text);
    return;
  }
  SetStageOrLog(ctx, request.user, vocab::WithID(vocab::kStageTemplateCriteria, *id));
}

void AddTemplateCriteriaStep(const Request& request, const Context& ctx) {
  std::string id_text = common::FieldAfterPrefix(request.stage, 1);
  auto lines = AnswerLines(request.text);
  if (!AreCriteriaLines(lines)) {
    LogIfFailed(
        ctx.bot.SendMessage(request.user, kCriteriaPrompt, AbandonTemplateKeyboard(id_text)));
    return;
  }
  models::Template tmpl;
  tmpl.ID = common::ParseInt64OrZero(id_text);
  tmpl.UserID = request.user;
  tmpl.Criteria = common::json::EncodeStringArray(lines);
  auto stored = db::AddTemplateStageSecond(ctx.db, tmpl);
  if (!stored) {
    common::Log(stored.error().text);
    LogIfFailed(ctx.bot.SendMessage(request.user, kStoreFailed));
    return;
  }
  if (auto sent = ctx.bot.SendMessage(request.user, kTemplateAdded); !sent) {
    common::Log(sent.error().text);
    return;
  }
  SetStageOrLog(ctx, request.user, std::string(vocab::kStageMain));
  ShowTemplatesOrLog(request.user, ctx);
}

void ReturnToTemplates(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  (void)db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageMain));
  ShowTemplatesOrLog(request.user, ctx);
}

void ManageTemplate(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  if (auto shown = ShowTemplate(request.user, ctx, vocab::LastFieldID(request.text)); !shown) {
    common::Logf("An error occured in Class Query Method: {}", shown.error().text);
  }
  SetStageOrLog(ctx, request.user, std::string(vocab::kStageMain));
}

void ConfirmTemplateDeletion(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kCardDeleteFailedFormat);
  std::string id_text = vocab::LastFieldText(request.text);
  std::string text = DeleteConfirmationText(id_text);
  auto keyboard = DeleteConfirmationKeyboard(id_text);
  // A user without a row still gets the confirmation; its "Yes" then finds
  // no "delete template" stage and does nothing.
  if (auto set =
          db::SetStageByUserID(ctx.db, request.user, std::string(vocab::kStageDeleteTemplate));
      !set) {
    common::Log(set.error().text);
    text = kConfirmationFailed;
    keyboard = BackToTemplateKeyboard(id_text);
  }
  LogIfFailed(ctx.bot.SendMessage(request.user, text, keyboard));
}

void DeleteConfirmedTemplate(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kCardDeleteFailedFormat);
  auto deleted = db::DeleteTemplate(ctx.db, vocab::LastFieldID(request.text), request.user);
  std::string_view reply = kTemplateDeleted;
  if (!deleted) {
    common::Log(deleted.error().text);
    reply = kTryAgainLater;
  } else if (!*deleted) {
    reply = kTemplateMissing;
  }
  LogIfFailed(ctx.bot.SendMessage(request.user, reply));
  if (deleted && *deleted) ShowTemplatesOrLog(request.user, ctx);
  // The stage stays "delete template" so that another confirmation still on
  // screen can be answered too.
  SetStageOrLog(ctx, request.user, std::string(vocab::kStageDeleteTemplate));
}

void AbandonTemplate(const Request& request, const Context& ctx) {
  DeletePressedMessage(request, ctx.bot, kDeleteFailedFormat);
  auto removed =
      db::DeleteIncompleteTemplate(ctx.db, vocab::LastFieldID(request.text), request.user);
  if (!removed) common::Log(removed.error().text);
  SetStageOrLog(ctx, request.user, std::string(vocab::kStageMain));
  ShowTemplatesOrLog(request.user, ctx);
}

}  // namespace handlers
