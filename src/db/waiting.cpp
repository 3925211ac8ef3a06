/*
 * Stores the points that wait for a press and reads them back. PutWaitingPoints writes the
 * candidates and entries as JSON, and ReadWaiting decodes them again, so EncodeEntries and
 * DecodeEntries have to agree on one format. The user's ID is the conflict key, which is how a
 * second set replaces the first instead of standing beside it.
 */
#include "db/waiting.h"

#include "common/json.h"
#include "db/read_access.h"

namespace db {
namespace {

constexpr char kReading[] = "reading the points that wait for a press";

using JsonValue = nlohmann::json;

// Each entry becomes a pair of position and points, with null for an absent pupil: position 3
// absent and position 4 with points 2 and 1 give [[3,null],[4,[2,1]]]. Starting from an explicit
// array makes an empty list come out as [] rather than null.
std::string EncodeEntries(const std::vector<models::WaitingEntry>& entries) {
  JsonValue all = JsonValue::array();
  for (const auto& entry : entries) {
    all.push_back(JsonValue::array(
        {entry.Position, entry.Absent ? JsonValue(nullptr) : JsonValue(entry.Points)}));
  }
  return common::json::Dump(all);
}

// Parsing without exceptions gives a discarded value for broken JSON, which is not an array and so
// fails the first check like any other wrong shape.
common::Result<std::vector<models::WaitingEntry>> DecodeEntries(std::string_view text) {
  JsonValue all = JsonValue::parse(text, nullptr, /*allow_exceptions=*/false);
  auto bad = [] {
    return common::Fail(common::ErrorKind::kInvalid,
                        "waiting entries that are not [position, points]");
  };
  if (!all.is_array()) return bad();
  std::vector<models::WaitingEntry> entries;
  for (const auto& item : all) {
    // The order of the tests matters: the item has to be known as an array of two before its first
    // element is looked at. One bad item refuses the whole list.
    if (!item.is_array() || item.size() != 2 || !item[0].is_number_integer()) return bad();
    models::WaitingEntry entry{.Position = item[0].get<std::int64_t>()};
    if (item[1].is_null()) {
      entry.Absent = true;
    } else {
      // The points are turned back into text so that the shared integer array decoder can check
      // them; its error is passed on unchanged.
      auto points = common::json::DecodeIntArray(item[1].dump());
      if (!points) return common::Fail(points.error());
      entry.Points = std::move(*points);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Column numbers follow the SELECT in QueryWaitingPoints. NULL candidates are an error, not an
// empty list, and a fault in the entries is reported under column 3 so that the log tells where it
// lies.
common::Result<models::WaitingPoints> ReadWaiting(const Rows& rows, int row) {
  models::WaitingPoints waiting;
  ASSIGN_OR_RETURN(waiting.ID, rows.Int64(row, 0));
  ASSIGN_OR_RETURN(waiting.AssessmentID, rows.Int64(row, 1));
  ASSIGN_OR_RETURN(auto candidates, rows.JsonInts(row, 2));
  if (!candidates) return common::Fail(rows.ColumnError(2, "is NULL"));
  waiting.Candidates = std::move(*candidates);
  auto entries = DecodeEntries(rows.Json(row, 3));
  if (!entries) return common::Fail(rows.ColumnError(3, "holds " + entries.error().text));
  waiting.Entries = std::move(*entries);
  ASSIGN_OR_RETURN(waiting.NextRow, rows.Int64(row, 4));
  ASSIGN_OR_RETURN(waiting.Tail, rows.Text(row, 5));
  return waiting;
}

}  // namespace

Query<std::optional<models::WaitingPoints>> QueryWaitingPoints(std::int64_t userID) {
  return ReadAccess::MakeQuery<std::optional<models::WaitingPoints>>(
      "waiting_points",
      "SELECT id, assessment_id, candidates, entries, next_row, tail"
      " FROM waiting_points WHERE user_id = $1",
      {Int(userID)}, kReading, ReadFirst<models::WaitingPoints, ReadWaiting>);
}

common::Result<std::optional<models::WaitingPoints>> GetWaitingPoints(Reader reader,
                                                                      std::int64_t userID) {
  return Read(reader, QueryWaitingPoints(userID));
}

// On conflict every column but the key is overwritten, so nothing of the earlier set survives. A
// new column has to be added to the insert list, to the update list and to the parameters.
Statement PutWaitingPoints(std::int64_t userID, const models::WaitingPoints& waiting) {
  return {
      "INSERT INTO waiting_points (user_id, id, assessment_id, candidates, entries, next_row, "
      "tail) VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (user_id) DO UPDATE SET "
      "id = EXCLUDED.id, assessment_id = EXCLUDED.assessment_id, "
      "candidates = EXCLUDED.candidates, entries = EXCLUDED.entries, "
      "next_row = EXCLUDED.next_row, tail = EXCLUDED.tail",
      {Int(userID), Int(waiting.ID), Int(waiting.AssessmentID),
       Json(common::json::EncodeIntArray(waiting.Candidates)), Json(EncodeEntries(waiting.Entries)),
       Int(waiting.NextRow), Text(waiting.Tail)},
      "keeping points that wait for a press"};
}

Statement DropWaitingPoints(std::int64_t userID) {
  return {"DELETE FROM waiting_points WHERE user_id = $1",
          {Int(userID)},
          "dropping the points that waited for a press"};
}

}  // namespace db
