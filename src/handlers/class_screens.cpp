/*
 * Turns records the caller has already read into two replies, the list of a teacher's classes and
 * the card of one class; nothing is read or sent here. Both functions collect phrases, with a
 * numbered line per record, and attach inline buttons whose data carries the ID that the next step
 * needs. The card ends with the return row shared with the menu code.
 */
#include "handlers/class_screens.h"

#include "handlers/menu.h"
#include "handlers/vocabulary.h"

namespace handlers {

Reply ClassListScreen(const std::vector<models::Class>& classes) {
  Reply screen{{{Text::kClassesHeader}}};
  InlineRows keyboard = {{Button{{Text::kAddClassButton}, std::string(vocab::kAddClass)},
                          Button{{Text::kRemoveClassButton}, std::string(vocab::kRemoveClass)}}};
  // An empty list still keeps the row with the two general buttons, so a first class can be added
  // from this screen.
  if (classes.empty()) screen.text.push_back({Text::kNoClasses});
  std::int64_t position = 0;
  for (const auto& record : classes) {
    screen.text.push_back({Text::kClassLine,
                           {{"number", ++position},
                            {"name", record.Name},
                            {"grade", record.Grade},
                            {"id", record.ID}}});
    // Row 0 holds the two general buttons, so the class numbered 1 gets row 1, the class numbered
    // 2 gets row 2, and so on.
    keyboard.push_back({Button{{Text::kManageButton, {{"name", record.Name}, {"id", record.ID}}},
                               vocab::WithID(vocab::kManageClass, record.ID)}});
  }
  screen.keyboard = std::move(keyboard);
  return screen;
}

Reply ClassCardScreen(std::int64_t classID, const models::Class& record,
                      const std::vector<models::Student>& students) {
  Reply screen{{{Text::kClassCard,
                 {{"name", record.Name},
                  {"grade", record.Grade},
                  {"id", record.ID},
                  {"count", static_cast<std::int64_t>(students.size())}}}}};
  // Without students the heading is left out as well, and the card's count is 0.
  if (!students.empty()) {
    screen.text.push_back({Text::kStudentsHeader});
    std::int64_t position = 0;
    for (const auto& student : students) {
      screen.text.push_back({Text::kStudentLine, {{"number", ++position}, {"name", student.Name}}});
    }
  }
  // front() takes the only row of the return keyboard, which therefore must not be empty.
  screen.keyboard = InlineRows{
      {Button{{Text::kAddStudentsButton}, vocab::WithID(vocab::kAddStudents, classID)},
       Button{{Text::kRemoveStudentsButton}, vocab::WithID(vocab::kRemoveStudents, classID)}},
      {Button{{Text::kClassFileButton}, vocab::WithID(vocab::kClassListFile, classID)}},
      {Button{{Text::kDeleteClassButton}, vocab::WithID(vocab::kDeleteClass, classID)}},
      {Button{{Text::kRenamePupilButton}, vocab::WithID(vocab::kRenamePupil, classID)}},
      {Button{{Text::kMovePupilButton}, vocab::WithID(vocab::kMovePupil, classID)}},
      {Button{{Text::kNextGradeButton}, vocab::WithID(vocab::kNextGrade, classID)}},
      {Button{{Text::kAssessmentsButton}, vocab::WithID(vocab::kClassAssessments, classID)}},
      ReturnToClassesKeyboard().front(),
  };
  return screen;
}

}  // namespace handlers
