/*
 * Keeps a queue of document jobs in the table sheet_jobs, one queue per bot. AddSheetJob appends a
 * row, QueryNextSheetJob picks the lowest id that is not excluded, and RemoveSheetJob deletes it.
 * Picking does not mark the row, so a caller has to pass the users and jobs it already handles or
 * it gets the same job again.
 */
#include "db/jobs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/read_access.h"

namespace db {
namespace {

// A list of ids as a PostgreSQL bigint[] literal.
Param IntArray(const std::vector<std::int64_t>& ids) {
  // The doubled braces print as single ones: ids 3 and 7 give {3,7}, and no ids give {}. In SQL,
  // <> ALL over an empty array is true, so an empty list excludes nothing.
  return fmt::format("{{{}}}", fmt::join(ids, ","));
}

common::Result<models::SheetJob> ReadJob(const Rows& rows, int row) {
  models::SheetJob job;
  ASSIGN_OR_RETURN(job.ID, rows.Int64(row, 0));
  ASSIGN_OR_RETURN(job.UserID, rows.Int64(row, 1));
  ASSIGN_OR_RETURN(job.Language, rows.Text(row, 2));
  // Unlike the other columns, a NULL here does not fail the read; it gives an empty text.
  job.Job = rows.Json(row, 3);
  ASSIGN_OR_RETURN(job.AgeMs, rows.Int64(row, 4));
  return job;
}

// A count(*) without GROUP BY returns exactly one row, so row 0 exists even for an empty queue.
common::Result<std::int64_t> ReadCount(const Rows& rows, const Given&) { return rows.Int64(0, 0); }

}  // namespace

Statement AddSheetJob(std::int64_t botID, std::int64_t userID, std::string_view language,
                      std::string_view job) {
  return {"INSERT INTO sheet_jobs (bot_id, user_id, language, job) VALUES ($1, $2, $3, $4)",
          {Int(botID), Int(userID), Text(language), Json(job)},
          "asking for a document"};
}

Query<std::optional<models::SheetJob>> QueryNextSheetJob(
    std::int64_t botID, const std::vector<std::int64_t>& busy_users,
    const std::vector<std::int64_t>& done) {
  return ReadAccess::MakeQuery<std::optional<models::SheetJob>>(
      "sheet_jobs",
      "SELECT id, user_id, language, job,"
      " (extract(epoch FROM now() - created_at) * 1000)::bigint FROM sheet_jobs"
      " WHERE bot_id = $1 AND user_id <> ALL ($2::bigint[]) AND id <> ALL ($3::bigint[])"
      " ORDER BY id LIMIT 1",
      {Int(botID), IntArray(busy_users), IntArray(done)}, "reading the next document to deliver",
      ReadFirst<models::SheetJob, ReadJob>);
}

Query<std::int64_t> QueryWaitingSheetJobs(std::int64_t botID) {
  return ReadAccess::MakeQuery<std::int64_t>(
      "sheet_jobs", "SELECT count(*) FROM sheet_jobs WHERE bot_id = $1", {Int(botID)},
      "counting the documents to deliver", ReadCount);
}

Statement RemoveSheetJob(std::int64_t botID, std::int64_t id) {
  return {"DELETE FROM sheet_jobs WHERE bot_id = $1 AND id = $2",
          {Int(botID), Int(id)},
          "removing a delivered document's job"};
}

}  // namespace db
