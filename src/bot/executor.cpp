#include "bot/executor.h"

#include <fmt/format.h>

#include "bot/screens.h"
#include "common/log.h"
#include "common/text.h"
#include "db/assessments.h"
#include "db/updates.h"
#include "db/users.h"
#include "handlers/school.h"
#include "handlers/screen.h"
#include "handlers/sheet_plan.h"
#include "handlers/summary_plan.h"
#include "handlers/template_use.h"

namespace bot {
namespace {

// The replies that stand in for a step's actions when its writes failed may
// quote the store's words as {error}.
std::vector<handlers::Action> WithError(std::vector<handlers::Action> actions,
                                        const common::Error& error) {
  auto fill = [&](handlers::Reply& reply) {
    for (auto& phrase : reply.text) {
      bool has = false;
      for (const auto& arg : phrase.args) has = has || arg.name == "error";
      if (!has) phrase.args.emplace_back("error", error.text);
    }
  };
  for (auto& action : actions) {
    if (auto* send = std::get_if<handlers::Send>(&action)) fill(send->reply);
  }
  return actions;
}

// A workbook's fault as the log shows it: the teacher's words in English,
// then what the store or the service said.
std::string Logged(handlers::SheetFault fault, bool summary, const common::Error& cause) {
  return common::OneLine(handlers::Render(handlers::Language::kEnglish,
                                          handlers::Phrase{handlers::FaultText(fault, summary)}) +
                         " " + cause.Logged());
}

}  // namespace

common::Status Executor::Perform(const handlers::Request& asked, const handlers::Outcome& outcome,
                                 std::int64_t update_id, bool is_message) {
  handlers::Request request = asked;
  if (outcome.language) request.language = *outcome.language;
  std::vector<db::Statement> statements = outcome.writes;
  if (outcome.stage) statements.push_back(db::SetStageByUserID(request.user, *outcome.stage));
  statements.push_back(db::RecordTakenUpdate(ctx_.bot_id, update_id));
  // An update that changes nothing but its record only shows a screen again
  // when it is replayed after a database crash: its commit need not wait.
  auto commit =
      outcome.writes.empty() && !outcome.stage ? db::Commit::kQuick : db::Commit::kDurable;
  auto committed = ctx_.db.Transaction(statements, commit);
  if (committed) {
    Act(request, outcome.actions);
    return {};
  }
  const common::Error& error = committed.error();
  if (error.connection_lost && is_message) {
    CountIfDatabase(error);
    return common::Fail(error);
  }
  Report(outcome.write_failure_log, error);
  // Nothing was applied; the update is still recorded as taken, so that it is
  // not applied after a restart either.
  std::vector<db::Statement> fallback;
  if (outcome.stage_if_write_failed) {
    fallback.push_back(db::SetStageByUserID(request.user, *outcome.stage_if_write_failed));
  }
  fallback.push_back(db::RecordTakenUpdate(ctx_.bot_id, update_id));
  if (auto recorded = ctx_.db.Transaction(fallback, db::Commit::kDurable); !recorded) {
    if (recorded.error().connection_lost && is_message) {
      CountIfDatabase(recorded.error());
      return common::Fail(recorded.error());
    }
    Report(handlers::WriteFailed("{}"), recorded.error());
  }
  // A language that was not stored is not spoken either.
  Act(asked,
      outcome.if_write_failed ? WithError(*outcome.if_write_failed, error) : outcome.actions);
  return {};
}

void Executor::Act(const handlers::Request& request, const std::vector<handlers::Action>& actions) {
  for (const auto& action : actions) {
    if (const auto* send = std::get_if<handlers::Send>(&action)) {
      if (!Run(request, *send) && send->stop_if_failed) return;
    } else if (const auto* show = std::get_if<handlers::Show>(&action)) {
      Run(request, *show);
    } else if (const auto* pressed = std::get_if<handlers::DeletePressed>(&action)) {
      if (!request.message_id) continue;  // a press in inline mode has no message
      if (auto deleted = ctx_.bot.DeleteMessage(request.user, *request.message_id); !deleted) {
        Report(pressed->on_failure, deleted.error());
      }
    } else if (const auto* line = std::get_if<handlers::LogLine>(&action)) {
      std::visit([&](const auto& failure) { Report(failure, line->error); }, line->failure);
    } else if (const auto* sheet = std::get_if<handlers::DeliverSheet>(&action)) {
      Run(request, *sheet);
    } else if (const auto* summary = std::get_if<handlers::DeliverSummary>(&action)) {
      Run(request, *summary);
    }
  }
}

bool Executor::Run(const handlers::Request& request, const handlers::Send& send) {
  auto sent = SendReply(request, send.reply);
  if (sent) return true;
  Report(send.on_failure, sent.error());
  for (const auto& instead : send.if_failed) Run(request, instead);
  if (send.stage_if_failed) {
    auto put_back = ctx_.db.Query(db::SetStageByUserID(request.user, *send.stage_if_failed));
    if (!put_back) Report(handlers::WriteFailed("{}"), put_back.error());
  }
  return false;
}

void Executor::Run(const handlers::Request& request, const handlers::Show& show) {
  auto screen = LoadScreen(ctx_.db, request.user, show.screen);
  common::Status shown = screen ? SendReply(request, *screen) : common::Fail(screen.error());
  if (shown) return;
  Report(show.on_failure, shown.error());
  for (const auto& instead : show.if_failed) Run(request, instead);
}

void Executor::Run(const handlers::Request& request, const handlers::DeliverSheet& sheet) {
  auto workbook = MarkSheet(request, sheet.assessment_id);
  if (!workbook) {
    Run(request, handlers::Send{handlers::MarkSheetFailed(workbook.error(), sheet.assessment_id)});
    return;
  }
  auto caption = handlers::MarkSheetCaption(request.language, sheet.class_name, sheet.class_id,
                                            sheet.students, sheet.template_name, sheet.template_id);
  auto sent = ctx_.bot.SendDocument(request.user, sheet.class_name + ".xlsx", *workbook, caption);
  ctx_.metrics.Count(common::metric::kSheets, {sent ? "made" : "failed"});
  if (!sent) {
    Report(handlers::SendFailed("{}"), sent.error());
    Run(request, handlers::Send{handlers::MarkSheetNotDelivered(sheet.assessment_id)});
  }
  // The template list follows a document, sent or not.
  if (sheet.templates_after) {
    Run(request, handlers::Show{.screen = {handlers::Screen::Kind::kTemplates},
                                .on_failure = handlers::ScreenFailed::Silent()});
  }
}

std::expected<std::string, handlers::SheetFault> Executor::MarkSheet(
    const handlers::Request& request, std::int64_t assessment_id) {
  // The teacher reads what happened in their language; the raw failure,
  // which only English shows them, is the operator's. The operator's guide
  // quotes this line.
  auto failed = [&](handlers::SheetFault fault, const common::Error& cause) {
    common::Logf(common::Priority::kWarning, "the mark sheet of assessment {} was not made: {}",
                 assessment_id, Logged(fault, false, cause));
    CountIfDatabase(cause);
    ctx_.metrics.Count(common::metric::kSheets, {"failed"});
    return std::unexpected(fault);
  };
  db::Reader db = ctx_.db;
  auto assessment = db::GetAssessment(db, request.user, assessment_id);
  if (!assessment) return failed(handlers::SheetFault::kNotRead, assessment.error());
  auto pupils = db::GetPupils(db, request.user, assessment_id);
  if (!pupils) return failed(handlers::SheetFault::kNotRead, pupils.error());
  auto body = sheet_client::EncodeXLSXRequest(
      handlers::MarkSheetRequest(*assessment, *pupils, request.language));
  auto workbook = ctx_.sheet.MarkSheet(body);
  if (!workbook) return failed(handlers::FaultOf(workbook.error().kind), workbook.error().cause);
  return std::move(*workbook);
}

void Executor::Run(const handlers::Request& request, const handlers::DeliverSummary& asked) {
  const handlers::vocab::SummaryRef& summary = asked.summary;
  std::string which = summary.group + (summary.grade ? ", grade " + *summary.grade : "");
  auto failed = [&](handlers::SheetFault fault, const common::Error& cause) {
    // The operator's guide quotes this line.
    common::Logf(common::Priority::kWarning, "the school's summary of {} was not made: {}", which,
                 Logged(fault, true, cause));
    CountIfDatabase(cause);
    Run(request, handlers::Send{handlers::SummaryFailed(fault, summary)});
  };
  auto plan = PlanSummary(request, summary);
  if (!plan) return failed(handlers::SheetFault::kNotRead, plan.error());
  if (plan->too_large) {
    common::Logf("the school's summary of {} holds {} assessments, more than one workbook can",
                 which, plan->assessments);
  }
  if (!plan->body) {
    Run(request, handlers::Send{*plan->reply});
    return;
  }
  auto workbook = ctx_.sheet.Summary(*plan->body);
  if (!workbook) return failed(handlers::FaultOf(workbook.error().kind), workbook.error().cause);
  auto sent = ctx_.bot.SendDocument(request.user, plan->file_name, *workbook, plan->caption);
  if (!sent) {
    Report(handlers::SendFailed("{}"), sent.error());
    Run(request, handlers::Send{handlers::SummaryNotDelivered(summary)});
    return;
  }
  // Who was given which summary, and no name: the operator's guide quotes this line.
  common::Logf("the school's summary of {} was given to head teacher {}: {} assessments", which,
               request.user, plan->assessments);
}

common::Result<handlers::SummaryPlan> Executor::PlanSummary(
    const handlers::Request& request, const handlers::vocab::SummaryRef& summary) {
  db::Reader db = ctx_.db;
  ASSIGN_OR_RETURN(auto all, db::GetSchoolAssessments(db, summary.Year()));
  // The store's counts tell a group too large before its points are read.
  auto choice = handlers::ChooseSummary(all, summary);
  std::vector<models::AssessedPoints> points;
  if (auto ids = choice.PointsToRead(); !ids.empty()) {
    ASSIGN_OR_RETURN(points, db::GetAssessedPoints(db, ids));
  }
  return handlers::PlanSummary(choice, points, summary, request.language);
}

template <class What>
void Executor::Report(const handlers::FailureOf<What>& failure, const common::Error& error) {
  // The operator's guide quotes the steps' wordings ("An error occured ...",
  // "Something went wrong ...").
  if (!failure.silent()) {
    common::Log(fmt::format(fmt::runtime(failure.format()), error.Logged()), failure.kPriority);
  }
  if (failure.kCounted == handlers::Counted::kDatabaseErrors) CountIfDatabase(error);
}

void Executor::CountIfDatabase(const common::Error& error) {
  if (error.kind == common::ErrorKind::kDatabase) {
    ctx_.metrics.Count(common::metric::kDatabaseErrors);
  }
}

common::Status Executor::SendReply(const handlers::Request& request, const handlers::Reply& reply) {
  std::int64_t chat = request.user;
  auto rendered = handlers::RenderReply(request.language, reply);
  // A reply may quote an error's words; the token never leaves the process.
  rendered.text = common::MaskSecrets(std::move(rendered.text));
  if (const auto* rows = std::get_if<telegram::InlineKeyboard>(&rendered.markup)) {
    for (const auto& part : handlers::SplitScreen(rendered.text, *rows)) {
      telegram::ReplyMarkup markup;
      if (!part.keyboard.empty()) markup = part.keyboard;
      RETURN_IF_ERROR(ctx_.bot.SendMessage(chat, part.text, markup));
    }
    return {};
  }
  if (std::holds_alternative<std::monostate>(rendered.markup)) {
    for (const auto& part : handlers::SplitScreen(rendered.text, {})) {
      RETURN_IF_ERROR(ctx_.bot.SendMessage(chat, part.text));
    }
    return {};
  }
  return ctx_.bot.SendMessage(chat, rendered.text, rendered.markup);
}

}  // namespace bot
