#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a mark-sheet request must look like before anything is rendered. The
// body is the bot's XLSXRequest JSON; everything the workbook shows comes out
// of here already checked, so rendering never has to second-guess its input.
namespace sheet {

inline constexpr std::size_t kMaxBodyBytes = 1 << 20;
inline constexpr std::size_t kMaxStudents = 1000;
inline constexpr std::size_t kMaxCriteria = 100;
// Excel refuses longer cell texts.
inline constexpr std::size_t kMaxTextBytes = 32767;

// One criterion line as the teacher typed it. "Writing 10" has the name
// "Writing" and the maximum 10; a line that does not end in a whole number of
// at least zero has no maximum and is shown as it is.
struct Criterion {
  std::string line;
  std::string name;
  std::optional<std::int64_t> max;
};

Criterion ParseCriterion(std::string_view line);

// The column heading of a criterion: "Writing (10)", or the line unchanged.
std::string CriterionHeading(const Criterion& criterion);

struct StudentRow {
  std::string name;
  std::vector<double> points;  // in criterion order; may be shorter than the criteria
};

struct MarkSheet {
  std::vector<std::string> header;  // grade, quarter, exam type, then anything further
  std::vector<Criterion> criteria;
  std::vector<StudentRow> students;
};

// Why a body was refused: the HTTP status to answer with and a message that
// names the offending member, e.g. "students[2].points[0] is a string, not a number".
struct RequestError {
  int status = 400;
  std::string message;
};

// Never throws. A missing or null list counts as an empty one; unknown members
// are ignored.
std::expected<MarkSheet, RequestError> ParseMarkSheet(std::string_view body);

}  // namespace sheet
