#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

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

// A template's header, stored as a list of its three texts; an entry the
// list lacks is empty, so earlier points, kept with no header, have all three
// empty.
struct Header {
  std::string grade{};
  std::string quarter{};
  std::string exam{};  // the exam type
  bool operator==(const Header&) const = default;
};

// A criterion as stored, "Writing 10": its name and its maximum, read as the
// mark sheet reads them (the whole number after the last run of blanks or
// tabs). A line that ends in no number is all name and has no maximum. Every
// listing and the mark sheet show the line as it was typed.
struct Criterion {
  std::string name{};
  std::optional<std::int64_t> max{};
  std::string line{};
  bool operator==(const Criterion&) const = default;
};

inline Criterion ReadCriterion(std::string_view line) {
  std::string_view trimmed = common::TrimSpace(line);
  std::size_t split = trimmed.find_last_of(" \t");
  if (split != std::string_view::npos) {
    if (auto max = common::ParseInt64(trimmed.substr(split + 1))) {
      return {std::string(common::TrimSpace(trimmed.substr(0, split))), max, std::string(line)};
    }
  }
  return {std::string(trimmed), std::nullopt, std::string(line)};
}

inline std::vector<Criterion> ReadCriteria(const std::vector<std::string>& lines) {
  std::vector<Criterion> criteria;
  criteria.reserve(lines.size());
  for (const auto& line : lines) criteria.push_back(ReadCriterion(line));
  return criteria;
}

inline std::vector<std::string> LinesOf(const std::vector<Criterion>& criteria) {
  std::vector<std::string> lines;
  lines.reserve(criteria.size());
  for (const auto& criterion : criteria) lines.push_back(criterion.line);
  return lines;
}

// A pupil's points, one whole number per criterion; none while not given.
using Points = std::optional<std::vector<std::int64_t>>;

struct Template {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t UserID = 0;
  models::Header Header{};
  // None until the second step of making the template stores them.
  std::optional<std::vector<Criterion>> Criteria{};
  bool operator==(const Template&) const = default;
};

struct Student {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t ClassID = 0;
  models::Points Points{};  // kept from before assessments were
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
  models::Header Header{};
  std::vector<Criterion> Criteria{};
  std::string Date{};  // the day it began, YYYY-MM-DD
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
  std::vector<std::int64_t> Points{};
  bool operator==(const AssessedPoints&) const = default;
};

// How many assessments began on a day with a header: what tells the
// school's groups apart.
struct SeenHeader {
  std::string Date{};  // YYYY-MM-DD
  models::Header Header{};
  std::int64_t Assessments = 0;
  bool operator==(const SeenHeader&) const = default;
};

// A pupil of an assessment, in the order of the class when it began.
struct Pupil {
  std::int64_t Position = 0;
  std::string Name{};
  models::Points Points{};  // none while not assessed, and for an absent pupil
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

// A document a teacher asked for and was not given yet, as the store keeps
// it: what to deliver is the bot's own JSON (Job), opaque to the store.
struct SheetJob {
  std::int64_t ID = 0;
  std::int64_t UserID = 0;
  std::string Language{};
  std::string Job{};
  std::int64_t AgeMs = 0;  // since it was asked for, when it was read
  bool operator==(const SheetJob&) const = default;
};

}  // namespace models
