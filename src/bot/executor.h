#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "common/metrics.h"
#include "db/pool.h"
#include "handlers/allow_list.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "handlers/sheet_plan.h"
#include "handlers/summary_plan.h"
#include "sheet_client/client.h"
#include "telegram/client.h"

namespace bot {

// What the loop hands down to the executor: built once by main.
struct Context {
  db::Pool& db;
  telegram::Client& bot;
  sheet_client::Client& sheet;
  // Where updates, database failures and mark sheets are counted.
  common::Metrics& metrics;
  std::int64_t bot_id;  // whose record of taken updates the loop keeps
  // The language of a teacher whose app speaks none of the bot's languages.
  handlers::Language default_language = handlers::Language::kEnglish;
  // Who may register; nothing: anyone.
  const handlers::AllowList* allowed_phones = nullptr;
  // The head teachers' Telegram IDs: who gets the school's summary.
  const std::set<std::int64_t>* head_teachers = nullptr;
};

// The one place where outcomes are carried out. It commits a step's writes
// and new stage together with the record of the update in one transaction
// before anything is sent, so a crash before the commit replays an update of
// which nothing was applied and a crash after it loses at most the reply in
// hand. It then sends the replies in the teacher's language and logs every
// failure the one way, with the wording the outcome gives.
class Executor {
 public:
  explicit Executor(const Context& ctx) : ctx_(ctx) {}

  // An error only when the database could not be reached while a message's
  // writes were to be committed: nothing was applied and nothing was sent,
  // and the message must stay unconfirmed, to be handled after a restart.
  common::Status Perform(const handlers::Request& request, const handlers::Outcome& outcome,
                         std::int64_t update_id, bool is_message);

 private:
  // Carries the actions out in order, up to a failed reply that stops the rest.
  void Act(const handlers::Request& request, const std::vector<handlers::Action>& actions);
  bool Run(const handlers::Request& request, const handlers::Send& send);
  void Run(const handlers::Request& request, const handlers::Show& show);
  void Run(const handlers::Request& request, const handlers::DeliverSheet& sheet);
  void Run(const handlers::Request& request, const handlers::DeliverSummary& summary);
  // Reads an assessment, makes its request and orders its workbook; a fault
  // is logged and counted here, and only its kind goes back.
  std::expected<std::string, handlers::SheetFault> MarkSheet(const handlers::Request& request,
                                                             std::int64_t assessment_id);
  // Reads what the school's summary needs and plans it; an error is the store's.
  common::Result<handlers::SummaryPlan> PlanSummary(const handlers::Request& request,
                                                    const handlers::vocab::SummaryRef& summary);
  common::Status SendReply(const handlers::Request& request, const handlers::Reply& reply);
  // Logs a failure as its kind and wording say, and counts it.
  template <class What>
  void Report(const handlers::FailureOf<What>& failure, const common::Error& error);
  // Counts a failure of the database among the errors the executor meets.
  void CountIfDatabase(const common::Error& error);

  const Context& ctx_;
};

}  // namespace bot
