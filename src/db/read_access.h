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
  static common::Result<Rows> Query(Reader reader, std::string_view sql,
                                    const std::vector<Param>& params) {
    return reader.pool_->Query(sql, params);
  }
};

}  // namespace db
