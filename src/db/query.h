#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "db/pool.h"
#include "db/reader.h"
#include "db/statement.h"

namespace db {

// What a read's decoder is given besides its rows: values its records carry
// that its statement does not select (the class and teacher of the students
// of a class), bound when the query is made.
using Given = std::vector<std::int64_t>;

// A read as a value, as a Statement is a write: its statement, its
// parameters and how its rows become the value, so that whatever runs it (a
// step through its reader, a benchmark on its own connection) runs the very
// statement the bot runs. Only the store builds one, so a reader runs
// nothing but the store's own reads.
template <class T>
class Query {
 public:
  using Decoder = common::Result<T> (*)(const Rows& rows, const Given& given);

  std::string_view table() const { return table_; }  // whose columns its errors name
  std::string_view sql() const { return sql_; }
  const std::vector<Param>& params() const { return params_; }
  std::string_view what() const { return what_; }  // what it reads, in words, for the log
  common::Result<T> Decode(const Rows& rows) const { return decode_(rows, given_); }
  bool operator==(const Query&) const = default;

 private:
  friend class ReadAccess;
  Query(std::string_view table, std::string_view sql, std::vector<Param> params,
        std::string_view what, Decoder decode, Given given)
      : table_(table),
        sql_(sql),
        params_(std::move(params)),
        what_(what),
        decode_(decode),
        given_(std::move(given)) {}

  std::string_view table_;
  std::string_view sql_;  // one of the store's own texts
  std::vector<Param> params_;
  std::string_view what_;
  Decoder decode_;
  Given given_;
};

// Runs the query on the pool behind the reader: its rows decoded, any error
// with what it reads as its context.
template <class T>
common::Result<T> Read(Reader reader, const Query<T>& query) {
  ASSIGN_OR_RETURN(auto rows, reader.pool_->Query(query.sql(), query.params()), query.what());
  rows.set_table(query.table());
  ASSIGN_OR_RETURN(auto value, query.Decode(rows), query.what());
  return value;
}

}  // namespace db
