#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// The records the store hands to the screens and dialogues: plain values.
namespace models {

// A teacher's row: where they stand in a dialogue, their language and name.
struct User {
  std::string Stage;
  std::string Language;  // the stored code ("en", "ru", "kk"); empty when none was stored
  std::string Name{};    // as their Telegram profile gave it; empty until known
  bool operator==(const User&) const = default;
};

struct Class {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Grade = 0;
  std::int64_t UserID = 0;
  bool operator==(const Class&) const = default;
};

struct Template {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t UserID = 0;
  std::vector<std::string> Header;  // grade, quarter, exam type
  std::string Criteria;             // raw JSON array of strings; empty while NULL
  bool operator==(const Template&) const = default;
};

struct Student {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t ClassID = 0;
  std::string Points;  // raw JSON array of numbers; empty while NULL
  std::int64_t UserID = 0;
  bool operator==(const Student&) const = default;
};

// The teacher's three notes that go with an assessment's results analysis.
enum class AnalysisNote { kDifficulties, kCauses, kCorrection };
inline constexpr AnalysisNote kAnalysisNotes[] = {AnalysisNote::kDifficulties,
                                                  AnalysisNote::kCauses, AnalysisNote::kCorrection};

// One use of a template on a class, kept with its own points: what its mark
// sheet needs of the class and the template is kept with it.
struct Assessment {
  std::int64_t ID = 0;
  std::int64_t UserID = 0;
  std::int64_t ClassID = 0;
  std::string ClassName{};
  std::optional<std::int64_t> TemplateID{};  // none: points kept before assessments were
  std::string TemplateName{};
  std::vector<std::string> Header{};  // grade, quarter, exam type
  std::string Criteria{};             // raw JSON array of strings
  std::string Date{};                 // the day it began, YYYY-MM-DD
  // Of its pupils: how many, how many have points, how many are absent.
  std::int64_t Pupils = 0;
  std::int64_t Assessed = 0;
  std::int64_t Absent = 0;
  // The teacher's notes for the results analysis, in AnalysisNote order;
  // empty: not written.
  std::array<std::string, std::size(kAnalysisNotes)> Notes{};
  bool Complete() const { return Assessed + Absent == Pupils; }
  bool operator==(const Assessment&) const = default;
};

// An assessment of any teacher's, as the school's summary reads it: with its
// counts of pupils, without its notes.
struct SchoolAssessment {
  Assessment Kept;
  std::string TeacherName{};  // empty until the teacher has written since names were kept
  bool operator==(const SchoolAssessment&) const = default;
};

// The points of a pupil who has them, of one of the summary's assessments.
struct AssessedPoints {
  std::int64_t AssessmentID = 0;
  std::string Points{};  // raw JSON array of integers
  bool operator==(const AssessedPoints&) const = default;
};

// How many assessments began on a day with a header: what tells the
// school's groups apart.
struct SeenHeader {
  std::string Date{};  // YYYY-MM-DD
  std::vector<std::string> Header{};
  std::int64_t Assessments = 0;
  bool operator==(const SeenHeader&) const = default;
};

// A pupil of an assessment, in the order of the class when it began.
struct Pupil {
  std::int64_t Position = 0;
  std::string Name{};
  std::string Points{};  // raw JSON array of integers; empty while not assessed
  bool Absent = false;
  bool operator==(const Pupil&) const = default;
};

// Points typed during score entry that wait for the teacher's press: one
// line's points for one of several pupils of a name (the candidates, and a
// single entry whose position the press gives), or a whole class's table.
struct WaitingEntry {
  std::int64_t Position = 0;
  std::vector<std::int64_t> Points{};
  bool Absent = false;
  bool operator==(const WaitingEntry&) const = default;
};
struct WaitingPoints {
  std::int64_t ID = 0;  // the update that made them
  std::int64_t AssessmentID = 0;
  std::vector<std::int64_t> Candidates{};
  std::vector<WaitingEntry> Entries{};
  // A whole class's table: the position at which its plain rows stopped, and
  // the last line of a part that may continue in the next message. NextRow is
  // -1 when the table cannot be extended (points for one of several pupils,
  // or a table kept before rows were counted).
  std::int64_t NextRow = -1;
  std::string Tail{};
  bool operator==(const WaitingPoints&) const = default;
};

}  // namespace models
