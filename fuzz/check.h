#pragma once

// What the fuzz targets share: a check that stops the run with the broken
// property named, so that libFuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace fuzz {

inline void Check(bool holds, const char* property,
                  std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: property broken: %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), property);
  std::abort();
}

}  // namespace fuzz
