#include "handlers/class_screens.h"

#include <fmt/format.h>

#include "db/classes.h"
#include "handlers/vocabulary.h"

namespace handlers {

ScreenPart ClassListScreen(const std::vector<models::Class>& classes) {
  ScreenPart screen;
  screen.keyboard.push_back(
      {telegram::InlineButton{"Add Class", std::string(vocab::kAddClass)},
       telegram::InlineButton{"Remove Class", std::string(vocab::kRemoveClass)}});
  screen.text = kClassesHeader;
  if (classes.empty()) {
    screen.text += kNoClasses;
    return screen;
  }
  std::size_t position = 0;
  for (const auto& record : classes) {
    fmt::format_to(std::back_inserter(screen.text), "\t\t{}) Name: {} - Grade: {} - ID: {}\n",
                   ++position, record.Name, record.Grade, record.ID);
    screen.keyboard.push_back(
        {telegram::InlineButton{fmt::format("Manage {} - ID: {}", record.Name, record.ID),
                                vocab::WithID(vocab::kManageClass, record.ID)}});
  }
  return screen;
}

ScreenPart ClassCardScreen(std::int64_t classID, const models::Class& record,
                           const std::vector<models::Student>& students) {
  ScreenPart screen;
  screen.keyboard = {
      {telegram::InlineButton{"Add Students", vocab::WithID(vocab::kAddStudents, classID)},
       telegram::InlineButton{"Remove Students", vocab::WithID(vocab::kRemoveStudents, classID)}},
      {telegram::InlineButton{"Delete Class", vocab::WithID(vocab::kDeleteClass, classID)}},
      {telegram::InlineButton{"Return back", std::string(vocab::kReturnToClasses)}},
  };
  screen.text = fmt::format(
      "{}\t\tName: {}\n\t\tGrade: {}\n\t\tID: {}\n\t\tNumber of students in the class: {}",
      kClassHeader, record.Name, record.Grade, record.ID, students.size());
  if (!students.empty()) {
    screen.text += kStudentsHeader;
    std::size_t position = 0;
    for (const auto& student : students) {
      fmt::format_to(std::back_inserter(screen.text), "\t\t({}) {}\n", ++position, student.Name);
    }
  }
  return screen;
}

common::Status ShowClasses(std::int64_t chatID, const Context& ctx) {
  auto classes = db::GetClassesByUserID(ctx.db, chatID);
  if (!classes) return common::Fail(classes.error());
  auto screen = ClassListScreen(*classes);
  return SendScreen(ctx.bot, chatID, screen.text, screen.keyboard);
}

common::Status ShowClass(std::int64_t chatID, const Context& ctx, std::int64_t classID) {
  auto record = db::GetClassByUserID(ctx.db, chatID, classID);
  if (!record) return common::Fail(record.error());
  // The students are those of the class as read: none for the zero record.
  auto students = db::GetStudentsByClassID(ctx.db, record->ID, chatID);
  if (!students) return common::Fail(students.error());
  auto screen = ClassCardScreen(classID, *record, *students);
  return SendScreen(ctx.bot, chatID, screen.text, screen.keyboard);
}

}  // namespace handlers
