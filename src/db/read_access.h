#pragma once

#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/pool.h"
#include "db/reader.h"

namespace db {

// The store's own way from a reader to the pool behind it, for the read
// functions of src/db alone: no header outside src/db includes this one.
class ReadAccess {
 public:
  // Runs a read of table, which the errors about its columns name.
  static common::Result<Rows> Query(Reader reader, std::string_view table, std::string_view sql,
                                    const std::vector<Param>& params) {
    auto rows = reader.pool_->Query(sql, params);
    if (rows) rows->set_table(table);
    return rows;
  }
};

}  // namespace db
