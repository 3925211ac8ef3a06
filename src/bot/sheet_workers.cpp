/*
 * Delivers stored document jobs on threads of their own. Each worker loops through Take, CarryOut
 * and Finish: the store keeps a job until it has been carried out, so one cut short is still there
 * later. busy_ holds back teachers who are being answered or served, and wakes_ with changed_
 * tells idle workers to look again. taking_ is locked before mutex_ and covers a whole take, store
 * calls included, while mutex_ covers only short reads and changes of the shared state.
 */
#include "bot/sheet_workers.h"

#include <utility>

#include "bot/report.h"
#include "common/log.h"
#include "db/jobs.h"
#include "db/query.h"
#include "handlers/language.h"

namespace bot {

void CarryOut(const DeliveryContext& ctx, const models::SheetJob& job) {
  auto document = DecodeDocument(job.Job);
  // Returning as usual lets Work go on to Finish, which removes the job; otherwise the unreadable
  // job would be taken again and again.
  if (!document) {
    common::Logf(common::Priority::kError,
                 "the document job {} of teacher {} cannot be read; it is dropped", job.ID,
                 job.UserID);
    return;
  }
  auto language = handlers::ParseLanguage(job.Language).value_or(handlers::Language::kEnglish);
  Deliverer(ctx).Deliver(job.UserID, language, *document);
}

SheetWorkers::SheetWorkers(db::Pool& db, db::BotLock& lock, common::Metrics& metrics,
                           std::vector<WorkerClients> clients, Options options)
    : db_(db), lock_(lock), metrics_(metrics), options_(options) {
  workers_.reserve(clients.size());
  for (auto& set : clients) workers_.push_back(Worker{std::move(set), {}});
}

SheetWorkers::~SheetWorkers() { Stop(Clock::now()); }

void SheetWorkers::Start() {
  for (auto& worker : workers_) {
    // The thread keeps a reference to its element of workers_, so the vector must not grow or move
    // once threads run.
    worker.thread = std::thread([this, &worker] { Work(worker); });
  }
}

void SheetWorkers::Answering(std::int64_t user) {
  std::lock_guard lock(mutex_);
  ++busy_[user];
}

void SheetWorkers::Answered(std::int64_t user) {
  {
    std::lock_guard lock(mutex_);
    Free(user);
    ++wakes_;
  }
  changed_.notify_one();
}

void SheetWorkers::Free(std::int64_t user) {
  // Counts rather than flags: a teacher being answered while a job of theirs is in hand stands at
  // 2, and only the second Free makes them available.
  if (auto at = busy_.find(user); at != busy_.end() && --at->second == 0) busy_.erase(at);
}

void SheetWorkers::Stop(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  // Waiting releases mutex_, which the workers need to bring in_hand_ down to 0.
  bool finished = changed_.wait_until(lock, deadline, [&] { return in_hand_ == 0; });
  lock.unlock();
  if (!finished) {
    for (auto& worker : workers_) {
      worker.clients.bot->Interrupt();
      worker.clients.http->Interrupt();
    }
  }
  // Joining comes last, after the jobs are done or the clients interrupted, so that it does not
  // wait out a long exchange.
  for (auto& worker : workers_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

void SheetWorkers::Work(Worker& worker) {
  DeliveryContext ctx{db_, *worker.clients.bot, *worker.clients.sheet, metrics_};
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // Read before Take so that no wake is lost: if seen is 4 and Answered makes wakes_ 5 during
      // the take, the wait below ends at once.
      seen = wakes_;
    }
    auto job = Take();
    if (!job) {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, options_.idle_check, [&] { return stopping_ || wakes_ != seen; });
      continue;
    }
    auto taken = Clock::now();
    CarryOut(ctx, *job);
    // Finish is skipped here because it would remove the job from the store.
    if (worker.clients.bot->interrupted() || worker.clients.http->interrupted()) {
      // The operator's guide quotes this line.
      common::Logf(common::Priority::kWarning,
                   "stopping: the document job {} was cut short and is left for the next start",
                   job->ID);
    } else {
      Finish(*job, taken);
    }
    std::lock_guard lock(mutex_);
    Free(job->UserID);
    --in_hand_;
    ++wakes_;
    changed_.notify_all();
  }
}

std::optional<models::SheetJob> SheetWorkers::Take() {
  std::lock_guard taking(taking_);
  std::vector<std::int64_t> busy;
  std::vector<std::int64_t> undone;
  {
    // Copies are taken so that mutex_ is free during the store calls below.
    std::lock_guard lock(mutex_);
    if (stopping_) return std::nullopt;
    for (const auto& [user, count] : busy_) busy.push_back(user);
    undone.assign(undone_.begin(), undone_.end());
  }
  auto failed = [&](const common::Error& error) {
    CountIfDatabase(metrics_, error);
    if (!take_failed_) {
      // The operator's guide quotes this line.
      common::Log("documents cannot be delivered for now: " + error.Logged(),
                  common::Priority::kWarning);
    }
    take_failed_ = true;
    return std::nullopt;
  };
  // Another process of the bot serves its jobs (the loop ends this one).
  auto held = lock_.Hold();
  if (!held) return failed(held.error());
  if (!*held) return std::nullopt;
  for (std::int64_t id : undone) {
    // A removal that fails again leaves the ID in undone_ for the next take. The query below uses
    // the copy, so it still leaves out such a job.
    if (!db_.Query(db::RemoveSheetJob(options_.bot_id, id))) continue;
    std::lock_guard lock(mutex_);
    undone_.erase(id);
  }
  auto job = db::Read(db_, db::QueryNextSheetJob(options_.bot_id, busy, undone));
  if (!job) return failed(job.error());
  if (take_failed_) common::Log("documents are delivered again");
  take_failed_ = false;
  CountWaiting();
  if (!*job) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The loop may have begun answering the teacher meanwhile: Answered wakes
  // a worker again.
  if (stopping_ || busy_.contains((*job)->UserID)) return std::nullopt;
  // Marked under the same lock as the check above, so Answering cannot slip in between.
  ++busy_[(*job)->UserID];
  ++in_hand_;
  return std::move(*job);
}

void SheetWorkers::Finish(const models::SheetJob& job, Clock::time_point taken) {
  // The job's age when read plus the time since it was taken: 4000 ms and 2.5 s of delivery give
  // 6.5 s.
  metrics_.Observe(common::metric::kSheetJobAge,
                   std::chrono::milliseconds(job.AgeMs) + (Clock::now() - taken));
  if (auto removed = db_.Query(db::RemoveSheetJob(options_.bot_id, job.ID)); !removed) {
    CountIfDatabase(metrics_, removed.error());
    // The operator's guide quotes this line.
    common::Logf(common::Priority::kWarning,
                 "the document job {} was carried out but not removed: {}; it is removed later",
                 job.ID, removed.error().Logged());
    std::lock_guard lock(mutex_);
    // Without this the job would be found again and its document sent twice.
    undone_.insert(job.ID);
  }
}

void SheetWorkers::CountWaiting() {
  if (auto waiting = db::Read(db_, db::QueryWaitingSheetJobs(options_.bot_id))) {
    metrics_.Set(common::metric::kSheetJobsWaiting, static_cast<double>(*waiting));
  }
}

}  // namespace bot
