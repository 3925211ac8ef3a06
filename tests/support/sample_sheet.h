#pragma once

#include "sheet/request.h"

namespace testsupport {

// A mark sheet with what the layout must cope with: a fourth header entry, a
// criterion without a maximum, a name that looks like a formula, a pupil
// with a point missing and points out of range.
inline sheet::MarkSheet SampleClassSheet() {
  sheet::MarkSheet sheet;
  sheet.header = {"7", "2", "CHSB", "Spring term"};
  for (const char* line : {"Writing 10", "Speaking 10", "Essay"}) {
    sheet.criteria.push_back(sheet::ParseCriterion(line));
  }
  sheet.students = {{"Ann", {8, 9, 5}}, {"=1+1", {10, 11}}, {"Ben", {-1, 10, 3}}};
  return sheet;
}

}  // namespace testsupport
