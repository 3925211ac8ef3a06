#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sheet/layout.h"
#include "sheet/mark.h"
#include "sheet/summary.h"

// Where everything on the school's summary goes, decided without touching a
// workbook, as LayOut does for a class's mark sheet.
namespace sheet {

// The summary table's columns, from A.
enum SummaryColumn : std::uint16_t {
  kSummaryNumberCol,
  kSummaryTeacherCol,
  kSummaryTemplateCol,
  kSummaryGradeCol,
  kSummaryClassCol,
  kSummaryDateCol,
  kSummaryPupilsCol,
  kSummaryAssessedCol,
  kSummaryAbsentCol,
  kSummaryMark5Col,  // then the counts of 4, 3 and 2
  kSummaryMark2Col = kSummaryMark5Col + kHighestMark - kLowestMark,
  kSummaryQualityCol,
  kSummarySuccessCol,
  kSummaryAverageCol,
  kSummaryLowCol,
  kSummaryMediumCol,
  kSummaryHighCol,
  kSummaryStatusCol,
  kSummaryColumns,
};

// Excel refuses a longer formula.
inline constexpr std::size_t kMaxFormulaChars = 8192;

// The title block (title; school year, quarter, exam and grade as far as the
// request names them; the day it is made), a blank row, then the table: the
// heading, the assessments grade by grade, each grade closed by its subtotal
// row, and the school's total row last. Grades that are whole numbers come
// first by value, then other grades in byte order, then the assessments that
// kept none. A row's marks follow the bands from its pupils' totals; the
// subtotals and the total pool their rows' pupils, so a rate is the pooled
// counts' and never an average of rows' rates. Every formula has its value
// stored and stays within kMaxFormulaChars.
SheetLayout LayOutSummary(const SchoolSummary& summary, std::chrono::year_month_day date,
                          const MarkBands& bands);

}  // namespace sheet
