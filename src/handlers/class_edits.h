#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "models/records.h"

// A class through a school year: pupils renamed, moved to another class and
// removed several at once, the class deleted or moved up a grade once the
// teacher has said "Yes".
namespace handlers {

// The last grade of a school: a class in it has no next one.
inline constexpr std::int64_t kLastGrade = 11;

// The class's next school year: its grade one up, and its name with it when
// the name begins with the grade ("7А" 8А, "10.01-E1" 11.01-E1); a name that
// does not begin with its grade stays. Nothing from grade kLastGrade on.
struct NextYear {
  std::int64_t grade = 0;
  std::string name;
  bool name_kept = false;
  bool operator==(const NextYear&) const = default;
};
std::optional<NextYear> NextSchoolYear(std::string_view name, std::int64_t grade);

// The pupils' numbers of "3 5 7", "3-7" or both ("1, 3-5"), blanks or commas
// between, each range from its lower number up, as ranges of numbers from 1.
// Nothing for a text of one number alone (read as one pupil's) or anything
// else.
using NumberRange = std::pair<std::int64_t, std::int64_t>;
std::optional<std::vector<NumberRange>> ReadPupilNumbers(std::string_view text);

// The prompts of the two typed steps, as a button asks them and as they are
// asked again after a change of language.
Reply RenamePupilQuestion(std::string_view class_id_text);
Reply MovePupilQuestion(std::string_view class_id_text);

// The card's buttons, each followed by the class's ID.
Outcome RenamePupilPrompt(const Request& request, db::Reader db);
Outcome MovePupilPrompt(const Request& request, db::Reader db);
Outcome NextGradePressed(const Request& request, db::Reader db);
// "Yes" of the deletion and of the next grade, while their question is open.
Outcome DeleteClassConfirmed(const Request& request, db::Reader db);
Outcome NextGradeConfirmed(const Request& request, db::Reader db);
// "No" of either question: back to the card.
Outcome KeepClass(const Request& request, db::Reader db);
// A class pressed for the pupil on the way to it.
Outcome PupilToClass(const Request& request, db::Reader db);

// The typed steps.
Outcome RenamePupilStep(const Request& request, db::Reader db);
Outcome MovePupilStep(const Request& request, db::Reader db);

// The decisions, from what was read; exposed for tests.
// "Delete Class ": the question, for a class that is there.
Outcome DecideDeleteQuestion(const Request& request, std::int64_t class_id,
                             const common::Result<models::Class>& found,
                             const common::Result<std::vector<models::Student>>& students);
Outcome DecideNextGrade(const Request& request, std::int64_t class_id,
                        const common::Result<models::Class>& found, bool confirmed);
Outcome DecideRenamePupil(const Request& request,
                          const common::Result<std::vector<models::Student>>& students);
Outcome DecideMovePupil(const Request& request,
                        const common::Result<std::vector<models::Student>>& students,
                        const common::Result<std::vector<models::Class>>& classes);
Outcome DecidePupilToClass(const Request& request, std::int64_t from_class,
                           const common::Result<std::vector<models::Student>>& from,
                           const common::Result<models::Class>& to,
                           const common::Result<std::size_t>& to_kept);

}  // namespace handlers
