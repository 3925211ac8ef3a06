#pragma once

#include "common/error.h"

namespace db {

class Pool;

// A read-only view of the store: what steps and screens are given instead of
// the pool. It does nothing but travel to the store's read functions, which
// run their statements on the pool behind it; nothing can be written through
// it, so whatever a step writes is in the statements it returns.
class Reader {
 public:
  // Whoever holds the pool may read through it.
  Reader(Pool& pool) : pool_(&pool) {}

 private:
  friend class ReadAccess;
  Pool* pool_;
};

// The error of a single-row read that found no row.
common::Error NoRowError();

}  // namespace db
