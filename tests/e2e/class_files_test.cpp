// A class list sent as a file, end to end: the real bot fetches the file
// from the Bot API emulator, the real sheet service reads it, and nothing is
// added to the class before the teacher presses "Add" under the names shown.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/limits.h"
#include "handlers/texts.h"
#include "support/bot_harness.h"
#include "support/class_list_files.h"
#include "support/libreoffice.h"
#include "support/process.h"
#include "support/sheet_workbook.h"
#include "support/texts.h"

namespace {

namespace fs = std::filesystem;
using handlers::Language;
using handlers::Phrase;
using handlers::Text;
using testsupport::BotHarness;
using Names = std::vector<std::string>;

bool HasLibreOffice() {
  const char* path = getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    std::string_view dir = dirs.substr(0, dirs.find(':'));
    if (!dir.empty() && fs::exists(fs::path(dir) / "soffice")) return true;
    dirs.remove_prefix(std::min(dirs.size(), dir.size() + 1));
  }
  return false;
}

std::string Said(Language language, Text key, std::vector<handlers::Arg> args = {}) {
  return handlers::Render(language, Phrase{key, std::move(args)});
}

// The names found, numbered, as the teacher is shown them before they are added.
std::string Shown(Language language, const std::string& class_name, const Names& names) {
  std::string text =
      Said(language, Text::kListedPupilsHeader,
           {{"count", static_cast<std::int64_t>(names.size())}, {"name", class_name}});
  bool doubtful = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool lost = names[i].find('?') != std::string::npos;
    doubtful = doubtful || lost;
    text += Said(language, lost ? Text::kListedPupilDoubtful : Text::kListedPupilLine,
                 {{"number", static_cast<std::int64_t>(i + 1)}, {"name", names[i]}});
  }
  if (doubtful) text += Said(language, Text::kListedPupilsDoubtful);
  return text;
}

class ClassFiles : public testsupport::TeacherTest {
 protected:
  ClassFiles() : TeacherTest(BotHarness::MakeUser(9'800'000'201)) {}
  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetService();
  }

  std::vector<emulator::Call> Press(const std::string& data) {
    auto pressed = harness().PressData(teacher, data);
    EXPECT_TRUE(pressed.has_value()) << pressed.error().text;
    return harness().Sync();
  }
  std::vector<std::string> SendFile(const std::string& name, std::string bytes,
                                    bool size_known = true) {
    harness().api().SendDocument(teacher, name, std::move(bytes), {}, size_known);
    return BotHarness::SentTexts(harness().Sync());
  }
  // The class's pupils in the order they were added.
  Names Students(std::int64_t class_id) {
    auto rows = harness().Query("SELECT name FROM students WHERE class_id = $1 ORDER BY id",
                                {std::to_string(class_id)});
    Names names;
    if (rows) {
      for (const auto& row : *rows) names.push_back(row[0].value_or(""));
    }
    return names;
  }
  std::string Listed() {
    return harness()
        .Value("SELECT count(*) FROM listed_pupils WHERE user_id = $1",
               {std::to_string(teacher.id)})
        .value_or("?");
  }
  std::string Stage() { return harness().Stage(teacher.id).value_or("?"); }
  // The data of the first button under the bot's latest message.
  std::string FirstButton() {
    auto shown = harness().LastBotMessage(teacher);
    if (!shown || shown->inline_keyboard.empty() || shown->inline_keyboard[0].empty()) return {};
    return shown->inline_keyboard[0][0].callback_data;
  }

  testsupport::SheetTempDir dir_;
};

// A workbook and a Windows-1251 CSV, both saved by LibreOffice from one
// class list; in English and in Russian. The names wait for "Add".
TEST_F(ClassFiles, AListSavedByASpreadsheetProgramIsShownAndAddedOnlyOnAdd) {
  if (!HasLibreOffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const Names kClass = {"Ахметова Айгерим", "Бекова Дана", "Әлиев Нұрлан"};
  // Character set 34 is Windows-1251, as a Russian Windows saves CSV.
  auto converted = testsupport::SaveSchoolListWithLibreOffice(
      kClass, dir_.path(),
      {"xlsx:Calc MS Excel 2007 XML", "csv:Text - txt - csv (StarCalc):59,34,34",
       "xls:MS Excel 97"});
  ASSERT_TRUE(converted.has_value()) << converted.error().text;
  fs::path saved = dir_.path() / "saved";
  struct Case {
    Language language;
    const char* code;
    std::string file;
    Names names;
  } cases[] = {
      {Language::kEnglish, "en", "list.xlsx", kClass},
      // The code page has no Ә or Ұ: LibreOffice wrote "?" for them, and the
      // teacher is warned before adding.
      {Language::kRussian, "ru", "list.csv", {"Ахметова Айгерим", "Бекова Дана", "?лиев Н?рлан"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Press(std::string("Language ") + c.code);
    std::int64_t class_id = harness().InsertClass(teacher.id, std::string("7А-") + c.code, 7);
    const std::string id = std::to_string(class_id);
    EXPECT_EQ(BotHarness::SentTexts(Press("Class list file " + id)),
              std::vector<std::string>{Said(c.language, Text::kStudentFilePrompt)});
    EXPECT_EQ(Stage(), "add students to class " + id);

    // An .xls book is refused, naming the formats taken.
    EXPECT_EQ(SendFile("list.xls", testsupport::ReadFile((saved / "list.xls").string())),
              std::vector<std::string>{Said(c.language, Text::kClassFileFormat)});

    auto shown = SendFile(c.file, testsupport::ReadFile((saved / c.file).string()));
    EXPECT_EQ(shown,
              std::vector<std::string>{Shown(c.language, std::string("7А-") + c.code, c.names)});
    EXPECT_EQ(Students(class_id), Names{});
    EXPECT_EQ(Listed(), "1");
    ASSERT_TRUE(FirstButton().starts_with("Add listed pupils ")) << FirstButton();

    auto added = BotHarness::SentTexts(Press(FirstButton()));
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0], Said(c.language, Text::kStudentsAdded));
    EXPECT_EQ(Students(class_id), c.names);
    EXPECT_EQ(Listed(), "0");
    EXPECT_EQ(Stage(), "main");
  }
}

// Cancel adds nothing, and a press under names that no longer wait (a newer
// file's replaced them, or they were added or cancelled) does nothing. The
// first file meets Telegram's front proxy failing once for getFile and once
// for the download: both are tried again, as every call is.
TEST_F(ClassFiles, CancelStoresNothingAndAStalePressDoesNothing) {
  std::int64_t class_id = harness().InsertClass(teacher.id, "8Б", 8);
  const std::string id = std::to_string(class_id);
  Press("Class list file " + id);
  harness().api().InjectFault("getFile", emulator::Fault::BadGateway());
  harness().api().InjectFault("file", emulator::Fault::BadGateway());
  EXPECT_EQ(SendFile("first.txt", "Ахметова Айгерим\nБекова Дана\n"),
            std::vector<std::string>{
                Shown(Language::kEnglish, "8Б", {"Ахметова Айгерим", "Бекова Дана"})});
  const std::string first_add = FirstButton();
  EXPECT_EQ(SendFile("second.csv", "ФИО\nКим Виктор\n", /*size_known=*/false),
            std::vector<std::string>{Shown(Language::kEnglish, "8Б", {"Ким Виктор"})});
  const std::string second_add = FirstButton();
  ASSERT_NE(first_add, second_add);

  EXPECT_EQ(BotHarness::SentTexts(Press(first_add)), std::vector<std::string>{});
  EXPECT_EQ(Students(class_id), Names{});
  EXPECT_EQ(Listed(), "1");

  const std::string cancel = "Cancel listed pupils " + second_add.substr(second_add.rfind(' ') + 1);
  auto cancelled = BotHarness::SentTexts(Press(cancel));
  ASSERT_EQ(cancelled.size(), 2u);
  EXPECT_EQ(cancelled[0], testsupport::InEnglish(Text::kListedPupilsCancelled));
  EXPECT_EQ(Listed(), "0");
  EXPECT_EQ(Stage(), "main");
  for (const std::string& stale : {second_add, cancel, first_add}) {
    SCOPED_TRACE(stale);
    EXPECT_EQ(BotHarness::SentTexts(Press(stale)), std::vector<std::string>{});
  }
  EXPECT_EQ(Students(class_id), Names{});
}

// What is not a class list gets one reply, stores nothing and keeps the
// prompt open for another try.
TEST_F(ClassFiles, WhatIsNotAListIsRefusedWithOneReplyAndNothingStored) {
  std::int64_t class_id = harness().InsertClass(teacher.id, "9В", 9);
  const std::string id = std::to_string(class_id);
  Press("Class list file " + id);
  Names too_many = {"ФИО"};
  for (std::size_t i = 1; i <= handlers::kMaxPupils + 1; ++i) {
    too_many.push_back("Ученик " + std::to_string(i));
  }
  std::string too_many_text;
  for (const auto& name : too_many) too_many_text += name + "\n";
  const std::string mib(1 << 20, 'a');
  auto say = [](Text key) { return testsupport::InEnglish(key); };
  const std::string too_many_pupils = testsupport::InEnglish(
      Text::kTooManyPupils, {{"limit", static_cast<std::int64_t>(handlers::kMaxPupils)}});
  struct Case {
    const char* what;
    std::string file_name;
    std::string bytes;
    bool size_known;
    std::string reply;
    bool fetched = true;  // whether the bot asks Telegram for the file
  } cases[] = {
      {"an empty sheet", "empty.xlsx", testsupport::XlsxOf({}), true, say(Text::kClassFileEmpty)},
      {"a sheet of formulas only", "sums.xlsx", testsupport::XlsxOf({{"=1+1"}, {"=2+2"}}), true,
       say(Text::kClassFileEmpty)},
      {"a broken zip", "broken.xlsx", "PK\x03\x04 not a zip at all", true,
       say(Text::kClassFileBroken)},
      // A password-protected book is an encrypted compound file, not a zip.
      {"a book protected by a password", "locked.xlsx",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(512, '\0'), true,
       say(Text::kClassFileBroken)},
      {"an .ods book", "list.ods", "PK\x03\x04 mimetype", true, say(Text::kClassFileFormat)},
      {"more names than a class holds", "big.txt", too_many_text, true, too_many_pupils},
      {"a file over 1 MiB, as its size says", "big.csv", mib + "a", true,
       say(Text::kClassFileTooLarge), false},
      {"a file over 1 MiB without its size", "big.csv", mib + "a", false,
       say(Text::kClassFileTooLarge)},
      {"a file over Telegram's 20 MB without its size", "huge.csv",
       std::string((20 << 20) + 1, 'a'), false, say(Text::kClassFileTooLarge)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness().api().SendDocument(teacher, c.file_name, c.bytes, {}, c.size_known);
    auto calls = harness().Sync();
    EXPECT_EQ(BotHarness::SentTexts(calls), std::vector<std::string>{c.reply});
    bool fetched = std::any_of(calls.begin(), calls.end(),
                               [](const emulator::Call& call) { return call.method == "getFile"; });
    EXPECT_EQ(fetched, c.fetched);
    EXPECT_EQ(Stage(), "add students to class " + id);
  }
  // A photo is no file: the prompt asks again, as for any message without text.
  harness().api().SendPhoto(teacher);
  EXPECT_EQ(BotHarness::SentTexts(harness().Sync()),
            std::vector<std::string>{say(Text::kStudentNamesPrompt)});

  // A class that fills up past 200 with the file's names refuses it whole.
  harness().InsertStudents(teacher.id, class_id, Names(handlers::kMaxPupils - 1, "Бекова Дана"));
  EXPECT_EQ(SendFile("two.txt", "Ахметова Айгерим\nКим Виктор\n"),
            std::vector<std::string>{too_many_pupils});
  EXPECT_EQ(Students(class_id).size(), handlers::kMaxPupils - 1);
  EXPECT_EQ(Listed(), "0");
}

}  // namespace
