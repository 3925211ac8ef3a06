#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/pool.h"
#include "db/query.h"
#include "db/reader.h"
#include "models/records.h"

namespace db {

// Every row of rows as a record, read by read.
template <class T, common::Result<T> (*read)(const Rows&, int)>
common::Result<std::vector<T>> ReadEach(const Rows& rows, const Given& = {}) {
  std::vector<T> all;
  all.reserve(static_cast<std::size_t>(rows.size()));
  for (int row = 0; row < rows.size(); ++row) {
    ASSIGN_OR_RETURN(auto one, read(rows, row));
    all.push_back(std::move(one));
  }
  return all;
}

// The first row of rows as a record, read by read; nothing when there is none.
template <class T, common::Result<T> (*read)(const Rows&, int)>
common::Result<std::optional<T>> ReadFirst(const Rows& rows, const Given& = {}) {
  if (rows.size() == 0) return std::optional<T>();
  ASSIGN_OR_RETURN(auto one, read(rows, 0));
  return std::optional<T>(std::move(one));
}

// The store's own way of making its reads, for the read functions of src/db
// alone: no header outside src/db includes this one, so every query a reader
// runs is one of the store's.
class ReadAccess {
 public:
  // A read of table, which the errors about its columns name, for Read to run.
  // What the decoder is given besides the rows is bound here.
  template <class T>
  static db::Query<T> MakeQuery(std::string_view table, std::string_view sql,
                                std::vector<Param> params, std::string_view what,
                                typename db::Query<T>::Decoder decode, Given given = {}) {
    return db::Query<T>(table, sql, std::move(params), what, decode, std::move(given));
  }

  // The next ID of a table's serial id column, reserved by reading it; what
  // says why, for the log. Nothing when the sequence gives no row.
  static db::Query<std::optional<std::int64_t>> QueryNextID(std::string_view table,
                                                            std::string_view what) {
    return MakeQuery<std::optional<std::int64_t>>(
        table, "SELECT nextval(pg_get_serial_sequence($1, 'id'))", {Text(table)}, what,
        ReadFirst<std::int64_t, ReadFirstInt64>);
  }

  // Runs QueryNextID: no row is not found.
  static common::Result<std::int64_t> NextID(Reader reader, std::string_view table,
                                             std::string_view what) {
    ASSIGN_OR_RETURN(auto id, Read(reader, QueryNextID(table, what)));
    if (!id) return common::Fail(NotFound("no ID from the sequence of " + std::string(table)));
    return *id;
  }

 private:
  static common::Result<std::int64_t> ReadFirstInt64(const Rows& rows, int row) {
    return rows.Int64(row, 0);
  }
};

// A header as stored: a list of at most its three texts, a missing one empty.
inline common::Result<models::Header> ReadHeader(const Rows& rows, int row, int column) {
  ASSIGN_OR_RETURN(auto entries, rows.TextArray(row, column));
  if (entries.size() > 3) {
    return common::Fail(
        rows.ColumnError(column, "holds more than a grade, a quarter and an exam type: " +
                                     std::to_string(entries.size()) + " texts"));
  }
  entries.resize(3);
  return models::Header{std::move(entries[0]), std::move(entries[1]), std::move(entries[2])};
}

// Criteria as stored: a JSON array of their lines; nothing while NULL.
inline common::Result<std::optional<std::vector<models::Criterion>>> ReadCriteria(const Rows& rows,
                                                                                  int row,
                                                                                  int column) {
  ASSIGN_OR_RETURN(auto lines, rows.JsonTexts(row, column));
  if (!lines) return std::nullopt;
  return std::optional(models::ReadCriteria(*lines));
}

}  // namespace db
