#pragma once

#include <string>

#include "common/error.h"

namespace db {

class Pool;
class Reader;
template <class T>
class Query;
template <class T>
common::Result<T> Read(Reader reader, const Query<T>& query);

// A read-only view of the store: what steps and screens are given instead of
// the pool. It does nothing but travel to the store's read functions and to
// Read, which run their statements (the store's queries) on the pool behind
// it; nothing can be written through it, so whatever a step writes is in the
// statements it returns.
class Reader {
 public:
  // Whoever holds the pool may read through it.
  Reader(Pool& pool) : pool_(&pool) {}

 private:
  template <class T>
  friend common::Result<T> Read(Reader reader, const Query<T>& query);
  Pool* pool_;
};

// Not finding is no failure of the database's, and the store says so one
// way: a read of the one row a key names fails, when there is none, with an
// error of kind kNoRow made here, whose text says what is missing; callers
// tell it by its kind. A read whose question may rightly have no answer
// returns std::optional instead (is the sender registered? the newest
// assessment of a class? the last update taken?); and a class looked up by
// its ID comes as the zero record, which the class card shows and its
// callers compare with.
common::Error NotFound(std::string text);

}  // namespace db
