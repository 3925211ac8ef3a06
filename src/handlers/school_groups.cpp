#include "handlers/school_groups.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "common/text.h"

namespace handlers {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A letter of the Cyrillic block (U+0400 to U+04FF), two bytes in UTF-8.
bool IsCyrillicAt(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return false;
  auto lead = static_cast<unsigned char>(text[at]);
  auto next = static_cast<unsigned char>(text[at + 1]);
  return (lead == 0xD0 || lead == 0xD1 || lead == 0xD2 || lead == 0xD3) && (next & 0xC0) == 0x80;
}

// A Roman numeral I to IV as a word of its own, case aside and the Kazakh
// letter І taken for I; punctuation around it is left out ("II.", "(IV)").
int RomanQuarter(std::string_view word) {
  static constexpr std::array<std::string_view, 4> kNumerals = {"i", "ii", "iii", "iv"};
  std::string lower = common::ToLowerLetters(word);
  std::string letters;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (lower.compare(i, 2, "і") == 0) {
      letters.push_back('i');
      ++i;
    } else if (IsAsciiLetter(lower[i])) {
      letters.push_back(lower[i]);
    } else if (!letters.empty() && i + 1 < lower.size() && IsAsciiLetter(lower[i + 1])) {
      return 0;  // letters on both sides: not a numeral standing alone
    } else if (static_cast<unsigned char>(lower[i]) >= 0x80) {
      return 0;  // another letter: a word, not a numeral
    }
  }
  for (std::size_t i = 0; i < kNumerals.size(); ++i) {
    if (letters == kNumerals[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// FNV-1a: the same text gives the same code on every server and run.
std::string CodeOf(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return fmt::format("x{:08x}", hash);
}

}  // namespace

std::optional<int> SchoolYearOf(std::string_view date) {
  auto pieces = common::Split(date, "-");
  if (pieces.size() != 3) return std::nullopt;
  auto year = common::ParseInt64(pieces[0]);
  auto month = common::ParseInt64(pieces[1]);
  if (!year || !month || *year < 1 || *year > 9999 || *month < 1 || *month > 12) {
    return std::nullopt;
  }
  return static_cast<int>(*month >= 9 ? *year : *year - 1);
}

int QuarterOf(std::string_view field) {
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (!IsDigit(field[i])) continue;
    std::size_t end = i;
    while (end < field.size() && IsDigit(field[end])) ++end;
    auto number = common::ParseInt64(field.substr(i, end - i));
    return number && *number >= 1 && *number <= 4 ? static_cast<int>(*number) : 0;
  }
  // Roman numerals stand as words of their own: "II", "IV четверть".
  for (const auto& word : common::Fields(field)) {
    if (int quarter = RomanQuarter(word)) return quarter;
  }
  return 0;
}

std::string ExamKindOf(std::string_view field) {
  std::string lower = common::ToLowerLetters(field);
  std::string letters;
  for (std::size_t i = 0; i < lower.size();) {
    if (IsAsciiLetter(lower[i])) {
      letters.push_back(lower[i]);
      ++i;
    } else if (IsCyrillicAt(lower, i)) {
      letters.append(lower, i, 2);
      i += 2;
    } else {
      ++i;
    }
  }
  if (letters == "сор" || letters == "бжб" || letters == "sau") return kSectionExam;
  if (letters == "соч" || letters == "тжб" || letters == "sat") return kQuarterExam;
  return letters;
}

AssessmentGroup GroupOf(std::string_view date, const models::Header& header) {
  AssessmentGroup group;
  group.year = SchoolYearOf(date).value_or(0);
  group.quarter = QuarterOf(header.quarter);
  group.exam = ExamKindOf(header.exam);
  return group;
}

std::string GroupKey(const AssessmentGroup& group) {
  std::string exam = group.exam;
  if (exam.empty()) {
    exam = "-";
  } else if (exam != kSectionExam && exam != kQuarterExam) {
    exam = CodeOf(group.exam);
  }
  return fmt::format("{} {} {}", group.year, group.quarter, exam);
}

std::string GradeOf(const models::Header& header) {
  std::string_view grade = common::TrimSpace(header.grade);
  for (std::size_t i = 0; i < grade.size(); ++i) {
    if (!IsDigit(grade[i])) continue;
    std::size_t end = i;
    while (end < grade.size() && IsDigit(grade[end])) ++end;
    // Without leading zeros, and never a number too long to be a grade.
    while (i + 1 < end && grade[i] == '0') ++i;
    if (end - i <= 4) return std::string(grade.substr(i, end - i));
    break;
  }
  return std::string(grade);
}

std::string GradeKey(std::string_view grade) {
  if (grade.empty()) return "-";
  if (grade.size() <= 4 && std::all_of(grade.begin(), grade.end(), IsDigit)) {
    return std::string(grade);
  }
  return CodeOf(grade);
}

}  // namespace handlers
