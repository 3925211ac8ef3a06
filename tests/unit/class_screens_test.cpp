// The class list and the class card, built without a network.

#include "handlers/class_screens.h"

#include <gtest/gtest.h>

#include <vector>

#include "handlers/screen.h"

namespace {

using handlers::ScreenPart;
constexpr auto kEnglish = handlers::Language::kEnglish;
using telegram::InlineButton;
using telegram::InlineKeyboard;

// Expected on top of the class list in every case; with no classes it is the whole keyboard.
const std::vector<InlineButton> kListFirstRow = {{"Add Class", "Add Class Callback"},
                                                 {"Remove Class", "Remove Class Callback"}};

// Sets just the name: the card numbers pupils by position and shows no ID of theirs, so the other
// fields can keep their defaults.
models::Student Named(std::string name) {
  models::Student student;
  student.Name = std::move(name);
  return student;
}

TEST(ClassListScreenTest, ShowsEveryClassAsANumberedLineAndAManageButton) {
  struct Case {
    const char* what;
    std::vector<models::Class> classes;
    ScreenPart screen;
  } cases[] = {
      {"no classes", {}, {"-- Your classes -- \n\n\t\tYou don't have classes.", {kListFirstRow}}},
      {"one class",
       {{7, "11.01-E1", 11, 100}},
       {"-- Your classes -- \n\n\t\t1) Name: 11.01-E1 - Grade: 11 - ID: 7\n",
        {kListFirstRow, {{"Manage 11.01-E1 - ID: 7", "Manage class with ID 7"}}}}},
      {"positions follow the order given, not the IDs; names stay as typed",
       {{3, "9A ", -3, 100}, {8, "", 0, 100}, {9223372036854775807, "Kl*as<s>", 12, 100}},
       {"-- Your classes -- \n\n"
        "\t\t1) Name: 9A  - Grade: -3 - ID: 3\n"
        "\t\t2) Name:  - Grade: 0 - ID: 8\n"
        "\t\t3) Name: Kl*as<s> - Grade: 12 - ID: 9223372036854775807\n",
        {kListFirstRow,
         {{"Manage 9A  - ID: 3", "Manage class with ID 3"}},
         {{"Manage  - ID: 8", "Manage class with ID 8"}},
         {{"Manage Kl*as<s> - ID: 9223372036854775807",
           "Manage class with ID 9223372036854775807"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto screen = handlers::RenderReply(kEnglish, handlers::ClassListScreen(c.classes));
    EXPECT_EQ(screen.text, c.screen.text);
    EXPECT_EQ(screen.markup, telegram::ReplyMarkup(c.screen.keyboard));
  }
}

// Every row but the last carries the class ID in its data, since a press has to tell which class
// it is for.
InlineKeyboard CardKeyboard(const std::string& id) {
  return {{{"Add Students", "Add Students to class " + id},
           {"Remove Students", "Remove Students from class " + id}},
          {{"📄 From a file", "Class list file " + id}},
          {{"Delete Class", "Delete Class " + id}},
          {{"✏️ Rename a pupil", "Rename pupil in class " + id}},
          {{"➡️ Move a pupil", "Move pupil from class " + id}},
          {{"⏭ Next grade", "Next grade for class " + id}},
          {{"🗂 Assessments", "Assessments of class " + id}},
          {{"Return back", "Return to classes."}}};
}

// With no students the text ends right after the count of 0, without a heading or a line break.
// Otherwise each student takes a line, and an empty name still takes its number: "(2) " stands
// between Anna and Boris, and the count is 3.
TEST(ClassCardScreenTest, ShowsTheClassAndItsNumberedStudents) {
  struct Case {
    const char* what;
    // The buttons take their ID from here, the text from record. The two differ when no class was
    // found: asked is 42 and the record is all zeros, so the text says ID 0 while the buttons say
    // 42.
    std::int64_t asked;
    models::Class record;
    std::vector<models::Student> students;
    ScreenPart screen;
  } cases[] = {
      {"a class without students has no student section",
       5,
       {5, "9A", 9, 100},
       {},
       {"-- Your class -- \n\n\t\tName: 9A\n\t\tGrade: 9\n\t\tID: 5\n\t\tNumber of students in the "
        "class: 0",
        CardKeyboard("5")}},
      {"students keep their names as typed, an empty one included",
       5,
       {5, "9A", -1, 100},
       {Named("Anna"), Named(""), Named("  Boris  Petrov ")},
       {"-- Your class -- \n\n\t\tName: 9A\n\t\tGrade: -1\n\t\tID: 5\n\t\tNumber of students in "
        "the "
        "class: 3\n\n-- Students --\n\t\t(1) Anna\n\t\t(2) \n\t\t(3)   Boris  Petrov \n",
        CardKeyboard("5")}},
      {"a class the user does not have shows the zero record under buttons for the ID asked",
       42,
       {},
       {},
       {"-- Your class -- \n\n\t\tName: \n\t\tGrade: 0\n\t\tID: 0\n\t\tNumber of students in the "
        "class: 0",
        CardKeyboard("42")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto screen =
        handlers::RenderReply(kEnglish, handlers::ClassCardScreen(c.asked, c.record, c.students));
    EXPECT_EQ(screen.text, c.screen.text);
    EXPECT_EQ(screen.markup, telegram::ReplyMarkup(c.screen.keyboard));
  }
}

}  // namespace
