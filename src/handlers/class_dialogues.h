#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "models/records.h"

namespace handlers {

// The answer to the class prompt: two lines after trimming the whole text, a
// name kept as typed and a strictly parsed grade, or one line of a name,
// blanks and the grade in digits ("7А 7"); otherwise (a text holding a NUL
// too) the prompt to ask again with.
struct ClassAnswer {
  std::string name;
  std::int64_t grade = 0;
  std::optional<Text> reprompt;  // set when the answer was refused
};
ClassAnswer ReadClassAnswer(std::string_view text);

// "Return back." under the two student prompts, back to the card of the class.
InlineRows StudentPromptKeyboard(std::string_view class_id_text);

// The prompts of the class dialogues with their keyboards: as a button asks
// them, and as they are asked again after a change of language.
Reply ClassDetailsQuestion();
Reply RemoveClassQuestion();
Reply StudentNamesQuestion(std::string_view class_id_text);
Reply StudentNumberQuestion(std::string_view class_id_text);

// Text steps, chosen by the stage.
Outcome AddClassStep(const Request& request, db::Reader db);
// The same, with how many classes the teacher keeps (a class over the limit is refused).
Outcome DecideAddClass(const Request& request, const common::Result<std::size_t>& kept);
Outcome RemoveClassStep(const Request& request, db::Reader db);
Outcome AddStudentsStep(const Request& request, db::Reader db);
// The same, with the names of the pupils the class has.
Outcome DecideAddStudents(const Request& request,
                          const common::Result<std::vector<std::string>>& kept);
Outcome RemoveStudentStep(const Request& request, db::Reader db);

// Button steps, chosen by the callback data.
Outcome AddClassPrompt(const Request& request, db::Reader db);
Outcome RemoveClassPrompt(const Request& request, db::Reader db);
Outcome ReturnToClasses(const Request& request, db::Reader db);
Outcome ManageClass(const Request& request, db::Reader db);
Outcome AddStudentsPrompt(const Request& request, db::Reader db);
Outcome RemoveStudentsPrompt(const Request& request, db::Reader db);
Outcome DeleteClass(const Request& request, db::Reader db);

// The decisions of the steps that read, from what was read; exposed for tests.
// The class the typed or pressed ID names: the zero record when the user has
// no such class.
Outcome DecideRemoveClass(const Request& request, std::int64_t class_id,
                          const common::Result<models::Class>& found);
Outcome DecideDeleteClass(const Request& request, std::int64_t class_id,
                          const common::Result<models::Class>& found);
Outcome DecideRemoveStudent(const Request& request,
                            const common::Result<std::vector<models::Student>>& students);

}  // namespace handlers
