#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "bot/delivery.h"
#include "common/metrics.h"
#include "db/lock.h"
#include "db/pool.h"
#include "http/client.h"
#include "models/records.h"
#include "sheet_client/client.h"
#include "telegram/client.h"

namespace bot {

// One worker's own clients: a slow exchange of one never holds another's.
struct WorkerClients {
  std::unique_ptr<telegram::Client> bot;
  std::unique_ptr<http::Client> http;
  std::unique_ptr<sheet_client::Client> sheet;
};

// Carries one job out: its document delivered to the teacher in the
// language they asked in. A job whose text this bot cannot read is logged
// and carried out as nothing.
void CarryOut(const DeliveryContext& ctx, const models::SheetJob& job);

// The workers that deliver the documents teachers ask for, off the update
// loop: each takes the bot's oldest job of a teacher none of them is serving,
// so one teacher's documents come one at a time in the order asked, and
// removes it once it is done. They take jobs only while this process holds
// the bot's lock, and look at the store when woken (a job was written), when
// one of them finished a job, and otherwise every idle_check (jobs a
// previous run left, a store that failed).
class SheetWorkers {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::int64_t bot_id = 0;
    std::chrono::milliseconds idle_check{15000};
  };

  // One worker for each set of clients.
  SheetWorkers(db::Pool& db, db::BotLock& lock, common::Metrics& metrics,
               std::vector<WorkerClients> clients, Options options);
  // Stops at once, as Stop(now) does.
  ~SheetWorkers();
  SheetWorkers(const SheetWorkers&) = delete;
  SheetWorkers& operator=(const SheetWorkers&) = delete;

  void Start();
  // The update loop is answering the teacher: no job of theirs is taken until
  // Answered, so that what the update replies comes before its document.
  // Safe from any thread, as the rest.
  void Answering(std::int64_t user);
  // The loop has answered: a worker looks now, for the documents it asked
  // for and any of the teacher's that waited meanwhile.
  void Answered(std::int64_t user);
  // No job is taken any more; the ones in hand are finished until deadline,
  // then cut short and left in the store for the next start. Returns once
  // every worker has ended.
  void Stop(Clock::time_point deadline);

 private:
  struct Worker {
    WorkerClients clients;
    std::thread thread;
  };
  void Work(Worker& worker);
  // The next job to carry out, marked as in hand; nothing when there is none
  // (or the workers stop, or the lock is not this process's).
  std::optional<models::SheetJob> Take();
  // Removes a job carried out; one whose removal failed is kept aside, left
  // out of later takes, and its removal tried again.
  void Finish(const models::SheetJob& job, Clock::time_point taken);
  // One hold on the teacher's jobs less. Called with mutex_ held.
  void Free(std::int64_t user);
  // The jobs waiting, for the metrics, counted at each take (a worker takes
  // again after every job it finishes); a failure leaves the gauge as it was.
  void CountWaiting();

  db::Pool& db_;
  db::BotLock& lock_;
  common::Metrics& metrics_;
  Options options_;
  std::vector<Worker> workers_;

  std::mutex taking_;  // one take at a time, so that two never serve one teacher
  std::mutex mutex_;   // the state below; never held over a call to the store
  std::condition_variable changed_;
  bool stopping_ = false;
  std::uint64_t wakes_ = 0;           // jobs asked for or finished: what a waiting worker looks for
  std::map<std::int64_t, int> busy_;  // teachers whose job is in hand, or being answered
  std::set<std::int64_t> undone_;     // jobs carried out whose removal failed
  int in_hand_ = 0;
  bool take_failed_ = false;  // the last take failed: logged once until one succeeds (taking_)
};

}  // namespace bot
