#pragma once

#include "sheet/request.h"

namespace testsupport {

// The sheet the layout and workbook tests share, so that both check the same
// input: three criteria and three students, one named like a formula, and
// scores missing or out of range.
inline sheet::MarkSheet ClassSheet() {
  sheet::MarkSheet sheet;
  sheet.header = {"7", "2", "CHSB", "Spring term"};
  for (const char* line : {"Writing 10", "Speaking 10", "Essay"}) {
    sheet.criteria.push_back(sheet::ParseCriterion(line));
  }
  sheet.students = {{"Ann", {8, 9, 5}}, {"=1+1", {10, 11}}, {"Ben", {-1, 10, 3}}};
  return sheet;
}

}  // namespace testsupport
