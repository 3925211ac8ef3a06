#pragma once

#include "sheet/request.h"

namespace testsupport {

// The sheet the layout and workbook tests share, so that both check the same
// input: three criteria (one without a maximum) and five students: one named
// like a formula, scores missing or out of range, one absent and one not
// assessed yet.
inline sheet::MarkSheet ClassSheet() {
  sheet::MarkSheet sheet;
  sheet.header = {"7", "2", "CHSB", "Spring term"};
  for (const char* line : {"Writing 10", "Speaking 10", "Essay"}) {
    sheet.criteria.push_back(sheet::ParseCriterion(line));
  }
  sheet.students = {{"Ann", {8, 9, 5}},
                    {"=1+1", {10, 11}},
                    {"Ben", {-1, 10, 3}},
                    {"Dana", {}, sheet::Attendance::kAbsent},
                    {"Eve", {}, sheet::Attendance::kNotAssessed}};
  sheet.class_name = "7A";
  sheet.template_name = "Final test";
  return sheet;
}

}  // namespace testsupport
