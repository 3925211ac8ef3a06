#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "common/metrics.h"
#include "db/lock.h"
#include "db/pool.h"
#include "handlers/allow_list.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "telegram/client.h"

namespace bot {

class SheetWorkers;

// What the loop hands down to the executor: built once by main.
struct Context {
  db::Pool& db;
  telegram::Client& bot;
  // Where updates, database failures and mark sheets are counted.
  common::Metrics& metrics;
  std::int64_t bot_id;  // whose record of taken updates the loop keeps
  // The language of a teacher whose app speaks none of the bot's languages.
  handlers::Language default_language = handlers::Language::kEnglish;
  // Who may register; nothing: anyone.
  const handlers::AllowList* allowed_phones = nullptr;
  // The head teachers' Telegram IDs: who gets the school's summary.
  const std::set<std::int64_t>* head_teachers = nullptr;
  // The workers that deliver the documents asked for; none: the jobs wait
  // in the store.
  SheetWorkers* workers = nullptr;
  // The bot's lock, whose fence begins every update's transaction; none: no
  // fence (a test of the executor alone).
  const db::BotLock* lock = nullptr;
};

// The one place where outcomes are carried out. It commits a step's writes
// and new stage together with the record of the update in one transaction
// before anything is sent, so a crash before the commit replays an update of
// which nothing was applied and a crash after it loses at most the reply in
// hand. It then sends the replies in the teacher's language and logs every
// failure the one way, with the wording the outcome gives. A document the
// outcome asks for (a mark sheet, the school's summary) is a job written in
// that same transaction, which the workers carry out (SheetWorkers): the
// loop never waits on the sheet service or on a document's upload.
class Executor {
 public:
  explicit Executor(const Context& ctx) : ctx_(ctx) {}

  // An error only when the database could not be reached while a message's
  // writes were to be committed, or when the fence stopped the transaction
  // (another process of the bot took over; the error's sqlstate is
  // db::kFencedState), for a press too: nothing was applied and nothing was
  // sent, and the update must stay unconfirmed, to be handled after a
  // restart or by the process that took over.
  common::Status Perform(const handlers::Request& request, const handlers::Outcome& outcome,
                         std::int64_t update_id, bool is_message);

 private:
  // Perform's work, while no worker takes the teacher's documents.
  common::Status Carry(const handlers::Request& request, const handlers::Outcome& outcome,
                       std::int64_t update_id, bool is_message);
  // The error of a transaction the fence stopped, in the log's words.
  common::Status Fenced(const common::Error& error);
  // Tells the teacher's app that a document is on its way, or that a file
  // the teacher sent is being read.
  void DocumentComing(const handlers::Request& request, bool reading);
  // Carries the actions out in order, up to a failed reply that stops the
  // rest; a document's job was written unless jobs_written is false, and then
  // the teacher is told it could not be made.
  void Act(const handlers::Request& request, const std::vector<handlers::Action>& actions,
           bool jobs_written = true);
  bool Run(const handlers::Request& request, const handlers::Send& send);
  void Run(const handlers::Request& request, const handlers::Show& show);
  common::Status SendReply(const handlers::Request& request, const handlers::Reply& reply);

  const Context& ctx_;
};

}  // namespace bot
