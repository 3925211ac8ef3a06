#include "bot/executor.h"

#include <fmt/format.h>

#include <algorithm>

#include "bot/delivery.h"
#include "bot/report.h"
#include "bot/screens.h"
#include "bot/sheet_workers.h"
#include "common/log.h"
#include "db/jobs.h"
#include "db/updates.h"
#include "db/users.h"
#include "handlers/class_file.h"
#include "handlers/sheet_plan.h"
#include "handlers/summary_plan.h"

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

// The jobs of the documents the actions ask for, in the order asked, each
// in the language the teacher is answered in.
std::vector<db::Statement> JobsOf(const std::vector<handlers::Action>& actions,
                                  const handlers::Request& request, std::int64_t bot_id) {
  std::vector<db::Statement> jobs;
  auto add = [&](const Document& document) {
    jobs.push_back(db::AddSheetJob(bot_id, request.user, handlers::LanguageCode(request.language),
                                   EncodeDocument(document)));
  };
  for (const auto& action : actions) {
    if (const auto* sheet = std::get_if<handlers::DeliverSheet>(&action)) add(*sheet);
    if (const auto* summary = std::get_if<handlers::DeliverSummary>(&action)) add(*summary);
    if (const auto* list = std::get_if<handlers::ReadClassList>(&action)) add(*list);
  }
  return jobs;
}

bool IsDocument(const handlers::Action& action) {
  return std::holds_alternative<handlers::DeliverSheet>(action) ||
         std::holds_alternative<handlers::DeliverSummary>(action) ||
         std::holds_alternative<handlers::ReadClassList>(action);
}

// Whether the documents asked for are a file of the teacher's to read.
bool ReadsAFile(const std::vector<handlers::Action>& actions) {
  return std::any_of(actions.begin(), actions.end(), [](const handlers::Action& action) {
    return std::holds_alternative<handlers::ReadClassList>(action);
  });
}

// Whether the outcome may ask for a document, whatever its writes do.
bool AsksForDocuments(const handlers::Outcome& outcome) {
  auto any = [](const std::vector<handlers::Action>& actions) {
    return std::any_of(actions.begin(), actions.end(), IsDocument);
  };
  return any(outcome.actions) || (outcome.if_write_failed && any(*outcome.if_write_failed));
}

}  // namespace

common::Status Executor::Perform(const handlers::Request& asked, const handlers::Outcome& outcome,
                                 std::int64_t update_id, bool is_message) {
  // No worker takes a document of the teacher's before this update's replies are sent.
  bool asks = ctx_.workers && AsksForDocuments(outcome);
  if (asks) ctx_.workers->Answering(asked.user);
  auto status = Carry(asked, outcome, update_id, is_message);
  if (asks) ctx_.workers->Answered(asked.user);
  return status;
}

common::Status Executor::Carry(const handlers::Request& asked, const handlers::Outcome& outcome,
                               std::int64_t update_id, bool is_message) {
  handlers::Request request = asked;
  if (outcome.language) request.language = *outcome.language;
  std::vector<db::Statement> statements;
  if (ctx_.lock) statements.push_back(ctx_.lock->Fence());
  statements.insert(statements.end(), outcome.writes.begin(), outcome.writes.end());
  if (outcome.stage) statements.push_back(db::SetStageByUserID(request.user, *outcome.stage));
  auto jobs = JobsOf(outcome.actions, request, ctx_.bot_id);
  statements.insert(statements.end(), jobs.begin(), jobs.end());
  statements.push_back(db::RecordTakenUpdate(ctx_.bot_id, update_id));
  // An update that changes nothing but its record only shows a screen again
  // when it is replayed after a database crash: its commit need not wait.
  auto commit = outcome.writes.empty() && !outcome.stage && jobs.empty() ? db::Commit::kQuick
                                                                         : db::Commit::kDurable;
  auto committed = ctx_.db.Transaction(statements, commit);
  if (committed) {
    Act(request, outcome.actions);
    if (!jobs.empty()) DocumentComing(request, ReadsAFile(outcome.actions));
    return {};
  }
  const common::Error& error = committed.error();
  if (error.sqlstate == db::kFencedState) return Fenced(error);
  if (error.connection_lost && is_message) {
    CountIfDatabase(ctx_.metrics, error);
    return common::Fail(error);
  }
  Report(ctx_.metrics, outcome.write_failure_log, error);
  // Nothing was applied; the update is still recorded as taken, so that it is
  // not applied after a restart either. A language that was not stored is
  // not spoken either.
  const std::vector<handlers::Action> actions =
      outcome.if_write_failed ? WithError(*outcome.if_write_failed, error) : outcome.actions;
  std::vector<db::Statement> fallback;
  if (ctx_.lock) fallback.push_back(ctx_.lock->Fence());
  if (outcome.stage_if_write_failed) {
    fallback.push_back(db::SetStageByUserID(request.user, *outcome.stage_if_write_failed));
  }
  jobs = JobsOf(actions, asked, ctx_.bot_id);
  fallback.insert(fallback.end(), jobs.begin(), jobs.end());
  fallback.push_back(db::RecordTakenUpdate(ctx_.bot_id, update_id));
  auto recorded = ctx_.db.Transaction(fallback, db::Commit::kDurable);
  if (!recorded && recorded.error().sqlstate == db::kFencedState) return Fenced(recorded.error());
  if (!recorded) {
    if (recorded.error().connection_lost && is_message) {
      CountIfDatabase(ctx_.metrics, recorded.error());
      return common::Fail(recorded.error());
    }
    Report(ctx_.metrics, handlers::WriteFailed("{}"), recorded.error());
  }
  Act(asked, actions, /*jobs_written=*/recorded.has_value());
  if (recorded && !jobs.empty()) DocumentComing(asked, ReadsAFile(actions));
  return {};
}

void Executor::Act(const handlers::Request& request, const std::vector<handlers::Action>& actions,
                   bool jobs_written) {
  for (const auto& action : actions) {
    if (const auto* send = std::get_if<handlers::Send>(&action)) {
      if (!Run(request, *send) && send->stop_if_failed) return;
    } else if (const auto* show = std::get_if<handlers::Show>(&action)) {
      Run(request, *show);
    } else if (const auto* pressed = std::get_if<handlers::DeletePressed>(&action)) {
      if (!request.message_id) continue;  // a press in inline mode has no message
      if (auto deleted = ctx_.bot.DeleteMessage(request.user, *request.message_id); !deleted) {
        Report(ctx_.metrics, pressed->on_failure, deleted.error());
      }
    } else if (const auto* line = std::get_if<handlers::LogLine>(&action)) {
      std::visit([&](const auto& failure) { Report(ctx_.metrics, failure, line->error); },
                 line->failure);
    } else if (jobs_written) {
      // The workers deliver the documents.
    } else if (const auto* sheet = std::get_if<handlers::DeliverSheet>(&action)) {
      Run(request, handlers::Send{handlers::MarkSheetFailed(handlers::SheetFault::kNotRead,
                                                            sheet->assessment_id)});
    } else if (const auto* summary = std::get_if<handlers::DeliverSummary>(&action)) {
      Run(request, handlers::Send{
                       handlers::SummaryFailed(handlers::SheetFault::kNotRead, summary->summary)});
    } else if (const auto* list = std::get_if<handlers::ReadClassList>(&action)) {
      Run(request, handlers::Send{handlers::ClassFileRefused(list->class_id, std::nullopt)});
    }
  }
}

bool Executor::Run(const handlers::Request& request, const handlers::Send& send) {
  auto sent = SendReply(request, send.reply);
  if (sent) return true;
  Report(ctx_.metrics, send.on_failure, sent.error());
  for (const auto& instead : send.if_failed) Run(request, instead);
  if (send.stage_if_failed) {
    auto put_back = ctx_.db.Query(db::SetStageByUserID(request.user, *send.stage_if_failed));
    if (!put_back) Report(ctx_.metrics, handlers::WriteFailed("{}"), put_back.error());
  }
  return false;
}

void Executor::Run(const handlers::Request& request, const handlers::Show& show) {
  auto screen = LoadScreen(ctx_.db, request.user, show.screen);
  common::Status shown = screen ? SendReply(request, *screen) : common::Fail(screen.error());
  if (shown) return;
  Report(ctx_.metrics, show.on_failure, shown.error());
  for (const auto& instead : show.if_failed) Run(request, instead);
}

common::Status Executor::Fenced(const common::Error& error) {
  // The operator's guide quotes this line.
  common::Error fenced(error.kind,
                       fmt::format("another process of this bot (id {}) took over its database; "
                                   "this one stops",
                                   ctx_.bot_id),
                       error.sqlstate);
  return common::Fail(std::move(fenced));
}

void Executor::DocumentComing(const handlers::Request& request, bool reading) {
  // The app shows "sending a file" (or, while a sent file is read, "typing")
  // until the document (or any message) comes.
  if (auto shown = ctx_.bot.SendChatAction(request.user, reading ? "typing" : "upload_document");
      !shown) {
    common::Log(shown.error().Logged(), common::Priority::kWarning);
  }
}

common::Status Executor::SendReply(const handlers::Request& request, const handlers::Reply& reply) {
  return bot::SendReply(ctx_.bot, request.user, request.language, reply);
}

}  // namespace bot
