#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"

// The groups of the school's summary: assessments of one school year, one
// quarter and one kind of exam, told from what each assessment kept (its day
// and its header), whatever its template has become since.
namespace handlers {

// The kinds of summative assessment a school reports on, whatever language
// the teacher named them in.
inline constexpr char kSectionExam[] = "SAU";  // БЖБ, СОР: for a section
inline constexpr char kQuarterExam[] = "SAT";  // ТЖБ, СОЧ: for a quarter

struct AssessmentGroup {
  int year = 0;        // the school year's first calendar year: 2026 for 2026/27; 0: unknown
  int quarter = 0;     // 1 to 4; 0: unknown
  std::string exam{};  // kSectionExam, kQuarterExam, another type's letters, or empty: unknown
  bool operator==(const AssessmentGroup&) const = default;
  auto operator<=>(const AssessmentGroup&) const = default;
};

// The school year of a day written YYYY-MM-DD: it runs from 1 September to
// 31 August. Nothing for a day that cannot be read.
std::optional<int> SchoolYearOf(std::string_view date);

// The first whole number of the quarter field from 1 to 4, or a Roman numeral
// I to IV standing as a word of its own ("II четверть"); 0 for neither.
int QuarterOf(std::string_view field);

// The exam type by its letters alone: digits, blanks and punctuation left
// out and case folded, so "1-СОР", "СОР 1" and "сор2" are one kind, and the
// same kind in the other language too (БЖБ and СОР and SAU; ТЖБ and СОЧ and
// SAT). Any other type is its folded letters; no letters at all, empty.
std::string ExamKindOf(std::string_view field);

// The group of an assessment from its day and its header (grade, quarter,
// exam type).
AssessmentGroup GroupOf(std::string_view date, const models::Header& header);

// A short key of the group that stays the same whatever other groups there
// are, fit for a button's data: "2026 2 SAU", "2026 0 -", or for another
// exam type a code of its letters ("2026 2 x3f1c2a9b"). Never the typed text.
std::string GroupKey(const AssessmentGroup& group);

// The grade the summary shows and groups by, from the grade an assessment
// kept: its first whole number ("7", "7 класс", "7А" are all "7"), else the
// text without blanks at its ends, else empty: unknown.
std::string GradeOf(const models::Header& header);

// A short, stable key of a grade for a button's data: the number itself, a
// code of any other text ("x9c1e44d0"), or "-" for an unknown grade.
std::string GradeKey(std::string_view grade);

}  // namespace handlers
