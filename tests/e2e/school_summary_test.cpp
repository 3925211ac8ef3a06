// The deputy director's summary of the school, end to end: two teachers type
// their classes' points as usual, a head teacher (BOT_HEAD_TEACHERS) presses
// "🏫 School" and a group, and the workbook that comes holds a row per
// assessment with the very figures of its class sheet, grade subtotals and
// the school's total pooled from the counts, and no pupil's name. Nobody
// else reaches any of it. The real bot, the Bot API emulator, PostgreSQL and
// the real sheet-service.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "handlers/school_groups.h"
#include "handlers/texts.h"
#include "support/bot_harness.h"
#include "support/bot_log.h"
#include "support/sheet_workbook.h"
#include "support/texts.h"

namespace {

using handlers::Language;
using handlers::Phrase;
using handlers::Text;
using nlohmann::json;
using testsupport::BotHarness;
using testsupport::InEnglish;

emulator::User Person(std::int64_t id, std::string first, std::string last,
                      std::string language = "en") {
  emulator::User user = BotHarness::MakeUser(id, std::move(first));
  user.last_name = std::move(last);
  user.language_code = std::move(language);
  return user;
}

// The figures a class sheet or a summary row gives of one assessment.
struct Figures {
  double pupils = 0, assessed = 0, absent = 0;
  std::map<int, double> marks;     // 5, 4, 3, 2
  json quality, success, average;  // null while nobody has a mark
  double low = 0, medium = 0, high = 0;
  bool operator==(const Figures&) const = default;
};

void PrintTo(const Figures& f, std::ostream* os) {
  *os << "pupils " << f.pupils << ", assessed " << f.assessed << ", absent " << f.absent
      << ", marks 5:" << f.marks.at(5) << " 4:" << f.marks.at(4) << " 3:" << f.marks.at(3)
      << " 2:" << f.marks.at(2) << ", quality " << f.quality << ", success " << f.success
      << ", average " << f.average << ", levels " << f.low << "/" << f.medium << "/" << f.high;
}

double Number(const json& value) { return value.is_number() ? value.get<double>() : 0; }

// A figure as exact as the sheet holds it, without the noise of a division.
json Rate(const json& value) {
  if (!value.is_number()) return nullptr;
  return std::round(value.get<double>() * 1e9) / 1e9;
}

json Workbook(const std::vector<emulator::Call>& calls) {
  for (const auto& call : calls) {
    if (call.method != "sendDocument" || call.files.empty()) continue;
    auto book = testsupport::ReadWorkbookBytes(call.files[0].content);
    EXPECT_TRUE(book.has_value()) << (book ? "" : book.error().text);
    return book ? *book : json();
  }
  ADD_FAILURE() << "no document was sent";
  return json();
}

const json& At(const json& cells, const std::string& cell) {
  static const json kNone = json::object({{"value", nullptr}});
  return cells.contains(cell) ? cells[cell] : kNone;
}

// A class sheet's figures: the analysis's labels are in column B and their
// figures in C; the marks' rows have the mark itself in B.
Figures ClassSheetFigures(const json& book) {
  const json& cells = book["cells"];
  Figures f;
  f.marks = {{5, 0}, {4, 0}, {3, 0}, {2, 0}};
  auto english = [](Text key) { return InEnglish(key); };
  for (auto& [cell, content] : cells.items()) {
    if (cell[0] != 'B') continue;
    const std::string row = cell.substr(1);
    const json& figure = At(cells, "C" + row)["value"];
    const json& value = content["value"];
    if (value.is_number()) {
      f.marks[value.get<int>()] = Number(figure);
      continue;
    }
    if (!value.is_string()) continue;
    const std::string label = value.get<std::string>();
    if (label == english(Text::kSheetPupils)) f.pupils = Number(figure);
    if (label == english(Text::kSheetAssessed)) f.assessed = Number(figure);
    if (label == english(Text::kSheetQuality)) f.quality = Rate(figure);
    if (label == english(Text::kSheetSuccess)) f.success = Rate(figure);
    if (label == english(Text::kSheetAveragePercent)) f.average = Rate(figure);
    if (label == english(Text::kSheetLow)) f.low = Number(figure);
    if (label == english(Text::kSheetMedium)) f.medium = Number(figure);
    if (label == english(Text::kSheetHigh)) f.high = Number(figure);
  }
  // The class sheet marks the absent in the criterion cells; count them.
  for (auto& [cell, content] : cells.items()) {
    if (cell[0] == 'C' && content["value"] == english(Text::kSheetAbsent)) ++f.absent;
  }
  return f;
}

// The summary's columns, A to T.
struct Row {
  std::string teacher, template_name, grade, class_name, status;
  Figures figures;
};

Row SummaryRow(const json& cells, const std::string& row) {
  auto value = [&](char col) { return At(cells, std::string(1, col) + row)["value"]; };
  auto text = [&](char col) {
    const json v = value(col);
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  Row r{text('B'), text('C'), text('D'), text('E'), text('T'), {}};
  Figures& f = r.figures;
  f.pupils = Number(value('G'));
  f.assessed = Number(value('H'));
  f.absent = Number(value('I'));
  f.marks = {{5, Number(value('J'))},
             {4, Number(value('K'))},
             {3, Number(value('L'))},
             {2, Number(value('M'))}};
  f.quality = Rate(value('N'));
  f.success = Rate(value('O'));
  f.average = Rate(value('P'));
  f.low = Number(value('Q'));
  f.medium = Number(value('R'));
  f.high = Number(value('S'));
  return r;
}

// The rows of the summary whose column B holds text, by that text (a
// teacher's row is keyed by teacher and class).
std::map<std::string, Row> SummaryRows(const json& book) {
  const json& cells = book["cells"];
  std::map<std::string, Row> rows;
  for (auto& [cell, content] : cells.items()) {
    if (cell[0] != 'B' || !content["value"].is_string()) continue;
    Row row = SummaryRow(cells, cell.substr(1));
    std::string key = row.teacher + (row.class_name.empty() ? "" : " " + row.class_name);
    rows[key] = row;
  }
  return rows;
}

class SchoolSummary : public testsupport::BotTest {
 protected:
  // The school's teachers register with the number the harness shares; a
  // head teacher with another number is refused, as any teacher would be.
  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetService({"BOT_HEAD_TEACHERS=" + std::to_string(head.id) +
                                                      ", " + std::to_string(deputy.id) + ", " +
                                                      std::to_string(outsider.id),
                                                  "BOT_ALLOWED_PHONES=15550001234"});
  }
  void SetUp() override {
    BotTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const auto& user : {aigul, bob, head, deputy}) {
      auto registered = harness().Register(user);
      ASSERT_TRUE(registered) << registered.error().text;
    }
    harness().Sync();
  }

  std::vector<emulator::Call> Say(const emulator::User& who, const std::string& text) {
    harness().SendText(who, text);
    return harness().Sync();
  }
  std::vector<emulator::Call> Press(const emulator::User& who, const std::string& data) {
    EXPECT_TRUE(harness().PressData(who, data)) << data;
    return harness().Sync();
  }
  std::vector<emulator::Call> PressLabel(const emulator::User& who, const std::string& label) {
    auto pressed = harness().Press(who, label);
    EXPECT_TRUE(pressed) << label << ": " << (pressed ? "" : pressed.error().text);
    return harness().Sync();
  }
  std::optional<std::string> Value(const std::string& sql,
                                   const std::vector<std::string>& params = {}) {
    return harness().Value(sql, params);
  }
  // A use of the template on the class, each answer one pupil's, in class
  // order; the assessment's ID.
  std::int64_t Assess(const emulator::User& who, std::int64_t template_id, std::int64_t class_id,
                      const std::vector<std::string>& answers) {
    Press(who, "Use template " + std::to_string(template_id));
    Say(who, std::to_string(class_id));
    for (const auto& answer : answers) Say(who, answer);
    // Leaves an unfinished one where it stands.
    Say(who, "🏡 Main Menu");
    return std::stoll(Value("SELECT max(id) FROM assessments").value_or("0"));
  }
  Figures ClassSheet(const emulator::User& who, std::int64_t assessment) {
    return ClassSheetFigures(
        Workbook(Press(who, "Sheet of assessment " + std::to_string(assessment))));
  }
  // Sent messages' texts and documents among the calls.
  // The school year of today's assessments, "2026" and "2026/2027".
  int Year() {
    auto today = Value("SELECT to_char(now(), 'YYYY-MM-DD')").value_or("");
    return handlers::SchoolYearOf(today).value_or(0);
  }
  std::string Years() { return std::to_string(Year()) + "/" + std::to_string(Year() + 1); }
  static int Documents(const std::vector<emulator::Call>& calls) {
    int documents = 0;
    for (const auto& call : calls) documents += call.method == "sendDocument";
    return documents;
  }

  emulator::User aigul = Person(9'800'000'001, "Aigul", "Sarsenova");
  emulator::User bob = Person(9'800'000'002, "Bob", "");
  emulator::User head = Person(9'800'000'003, "Saule", "Nurlanovna");
  emulator::User deputy = Person(9'800'000'004, "Гульнар", "Ахметова");
  // Named a head teacher, but never registered.
  emulator::User outsider = Person(9'800'000'005, "Asel", "Bekova");
};

TEST_F(SchoolSummary, AHeadTeacherGetsEveryTeachersAssessmentsOfAGroupWithTheirClassSheetsFigures) {
  auto& h = harness();
  EXPECT_EQ(Value("SELECT name FROM users WHERE user_id = $1", {std::to_string(aigul.id)}),
            "Aigul Sarsenova");
  // Two teachers, three classes, two kinds of exam.
  std::int64_t seven_a = h.InsertClass(aigul.id, "7A", 7, {"Ann", "Ben", "Cid"});
  std::int64_t seven_b = h.InsertClass(aigul.id, "7B", 7, {"Dan", "Eve"});
  std::int64_t eight_a = h.InsertClass(bob.id, "8A", 8, {"Fay", "Gus", "Hal"});
  std::int64_t section = h.InsertTemplate(aigul.id, "Algebra SAU 1", "{7,1,\"СОР 1\"}",
                                          R"(["Writing 10","Speaking 10"])");
  std::int64_t term = h.InsertTemplate(aigul.id, "Algebra SAT", "{7,1,СОЧ}", R"(["Test 20"])");
  std::int64_t bobs = h.InsertTemplate(bob.id, "Physics", "{8,1,\"БЖБ 2\"}", R"(["A 5","B 5"])");
  // 85 % is a 5 and 40 % a 3, just below each a 4 and a 2; one absent; one unfinished.
  std::int64_t a = Assess(aigul, section, seven_a, {"8 9", "7 1", "-"});
  std::int64_t b = Assess(aigul, section, seven_b, {"3 4"});
  std::int64_t c = Assess(bob, bobs, eight_a, {"5 5", "4 4", "2 1"});
  std::int64_t d = Assess(aigul, term, seven_a, {"20", "10", "16"});

  // The class sheets, as each teacher gets them.
  Figures sheet_a = ClassSheet(aigul, a);
  Figures sheet_b = ClassSheet(aigul, b);
  Figures sheet_c = ClassSheet(bob, c);
  EXPECT_EQ(sheet_a.marks, (std::map<int, double>{{5, 1}, {4, 0}, {3, 1}, {2, 0}}));
  EXPECT_EQ(sheet_a.absent, 1);
  EXPECT_EQ(sheet_c.marks, (std::map<int, double>{{5, 1}, {4, 1}, {3, 0}, {2, 1}}));

  // The teacher's name changed in the profile since: the summary shows the new one.
  emulator::User renamed = bob;
  renamed.first_name = "Robert";
  renamed.last_name = "Brown";
  Say(renamed, "🏡 Main Menu");
  EXPECT_EQ(Value("SELECT name FROM users WHERE user_id = $1", {std::to_string(bob.id)}),
            "Robert Brown");

  // The head teacher's menu has the fifth row; the groups come as buttons.
  auto menu = Say(head, "🏡 Main Menu");
  auto last = h.LastBotMessage(head);
  ASSERT_TRUE(last);
  ASSERT_TRUE(last->reply_keyboard);
  ASSERT_EQ(last->reply_keyboard->size(), 5u);
  EXPECT_EQ((*last->reply_keyboard)[4][0].text, "🏫 School");
  Say(head, "🏫 School");
  auto groups = h.LastBotMessage(head);
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->text, InEnglish(Text::kSchoolGroupsHeader));
  std::vector<std::string> labels;
  for (const auto& row : groups->inline_keyboard) labels.push_back(row[0].text);
  EXPECT_EQ(labels, (std::vector<std::string>{Years() + " · quarter 1 · SAT (1)",
                                              Years() + " · quarter 1 · SAU (3)", "Return back"}));

  auto calls = PressLabel(head, Years() + " · quarter 1 · SAU (3)");
  ASSERT_EQ(Documents(calls), 1);
  for (const auto& call : calls) {
    if (call.method != "sendDocument") continue;
    EXPECT_EQ(call.files[0].file_name, "School summary " + std::to_string(Year()) + "-" +
                                           std::to_string(Year() + 1) + " quarter 1 SAU.xlsx");
    EXPECT_EQ(call.param("caption"), InEnglish(Text::kSummaryCaption, {{"years", Years()},
                                                                       {"quarter", "quarter 1"},
                                                                       {"exam", "SAU"},
                                                                       {"count", 3},
                                                                       {"teachers", 2}}));
  }
  json book = Workbook(calls);
  auto rows = SummaryRows(book);
  ASSERT_TRUE(rows.contains("Aigul Sarsenova 7A")) << book.dump(1);
  EXPECT_EQ(rows["Aigul Sarsenova 7A"].figures, sheet_a);
  EXPECT_EQ(rows["Aigul Sarsenova 7A"].template_name, "Algebra SAU 1");
  EXPECT_EQ(rows["Aigul Sarsenova 7A"].grade, "7");
  EXPECT_EQ(rows["Aigul Sarsenova 7A"].status, InEnglish(Text::kSummaryComplete));
  EXPECT_EQ(rows["Aigul Sarsenova 7B"].figures, sheet_b);
  EXPECT_EQ(rows["Aigul Sarsenova 7B"].status,
            InEnglish(Text::kSummaryUnfinished, {{"assessed", 1}, {"pupils", 2}}));
  EXPECT_EQ(rows["Robert Brown 8A"].figures, sheet_c);

  // The grade's subtotal and the school's total pool the counts: rates of
  // the pooled counts, never an average of the rows'.
  const Figures& seventh = rows[InEnglish(Text::kSummarySubtotal, {{"grade", "7"}})].figures;
  EXPECT_EQ(seventh.pupils, 5);
  EXPECT_EQ(seventh.assessed, 3);
  EXPECT_EQ(seventh.absent, 1);
  EXPECT_EQ(seventh.marks, (std::map<int, double>{{5, 1}, {4, 0}, {3, 1}, {2, 1}}));
  EXPECT_EQ(seventh.quality, Rate(1.0 / 3));
  EXPECT_EQ(seventh.success, Rate(2.0 / 3));
  EXPECT_EQ(seventh.average, Rate((17.0 / 20 + 8.0 / 20 + 7.0 / 20) / 3));
  EXPECT_EQ(std::tuple(seventh.low, seventh.medium, seventh.high), std::tuple(1, 1, 1));
  const Figures& school = rows[InEnglish(Text::kSummaryTotal)].figures;
  EXPECT_EQ(school.pupils, 8);
  EXPECT_EQ(school.assessed, 6);
  EXPECT_EQ(school.marks, (std::map<int, double>{{5, 2}, {4, 1}, {3, 1}, {2, 2}}));
  EXPECT_EQ(school.quality, Rate(3.0 / 6));
  EXPECT_EQ(school.success, Rate(4.0 / 6));
  EXPECT_EQ(school.average,
            Rate((17.0 / 20 + 8.0 / 20 + 7.0 / 20 + 10.0 / 10 + 8.0 / 10 + 3.0 / 10) / 6));

  // No pupil's name anywhere in it.
  std::string everything = book.dump();
  for (const char* pupil : {"Ann", "Ben", "Cid", "Dan", "Eve", "Fay", "Gus", "Hal"}) {
    EXPECT_EQ(everything.find(std::string("\"") + pupil + "\""), std::string::npos) << pupil;
  }
  // The other group holds the other kind of exam alone.
  auto term_rows = SummaryRows(Workbook(PressLabel(head, Years() + " · quarter 1 · SAT (1)")));
  EXPECT_EQ(term_rows["Aigul Sarsenova 7A"].figures, ClassSheet(aigul, d));
  EXPECT_FALSE(term_rows.contains("Robert Brown 8A"));

  // Each summary given is logged with the head teacher's ID and the group, and no name.
  std::string log = h.BotLog();
  EXPECT_NE(
      log.find("the school's summary of " + std::to_string(Year()) +
               " 1 SAU was given to head teacher " + std::to_string(head.id) + ": 3 assessments"),
      std::string::npos)
      << log;
  for (const char* name : {"Aigul", "Robert", "Saule", "Ann"}) {
    EXPECT_EQ(log.find(name), std::string::npos) << name << " in the log:\n" << log;
  }
}

TEST_F(SchoolSummary, NobodyButAHeadTeacherReachesAnyOfIt) {
  auto& h = harness();
  std::int64_t cls = h.InsertClass(aigul.id, "7A", 7, {"Ann"});
  std::int64_t tpl = h.InsertTemplate(aigul.id, "Test", "{7,2,СОР}", R"(["A 10"])");
  Assess(aigul, tpl, cls, {"9"});

  // Her menu has four rows, and "🏫 School" is a text like any other: idle,
  // it gets no answer; as a class's name it is a class's name.
  Say(aigul, "🏡 Main Menu");
  ASSERT_EQ(h.LastBotMessage(aigul)->reply_keyboard.value_or(emulator::ReplyKeyboard{}).size(), 4u);
  auto calls = Say(aigul, "🏫 School");
  EXPECT_TRUE(BotHarness::SentTexts(calls).empty());
  Press(aigul, "Add Class Callback");
  Say(aigul, "🏫 School\n7");
  EXPECT_EQ(Value("SELECT count(*) FROM classes WHERE name = '🏫 School'"), "1");

  // A forged press gets nothing, and the operator reads who tried.
  calls = Press(aigul, "School summary " + std::to_string(Year()) + " 2 SAU");
  EXPECT_EQ(Documents(calls), 0);
  EXPECT_TRUE(BotHarness::SentTexts(calls).empty());
  EXPECT_NE(h.BotLog().find("user " + std::to_string(aigul.id) +
                            " pressed for the school's summary and is not a head teacher"),
            std::string::npos);
  // A head teacher's forged data of no group's shape gets nothing either.
  calls = Press(head, "School summary 2026 2 SAU' OR '1'='1");
  EXPECT_EQ(Documents(calls), 0);
  EXPECT_TRUE(BotHarness::SentTexts(calls).empty());
  // A group whose assessments are gone since the list was shown.
  calls = Press(head, "School summary " + std::to_string(Year()) + " 3 SAU");
  EXPECT_EQ(Documents(calls), 0);
  EXPECT_EQ(BotHarness::SentTexts(calls),
            (std::vector<std::string>{InEnglish(Text::kSummaryEmpty)}));
}

// Being named a head teacher is no registration: the allow-list refused the
// number, so there is no row, and then no screen or press of the summary
// does anything; the operator reads one line of who pressed.
TEST_F(SchoolSummary, AHeadTeacherWhoIsNotRegisteredReachesNoneOfIt) {
  auto& h = harness();
  std::int64_t cls = h.InsertClass(aigul.id, "7A", 7, {"Ann"});
  std::int64_t tpl = h.InsertTemplate(aigul.id, "Test", "{7,2,СОР}", R"(["A 10"])");
  Assess(aigul, tpl, cls, {"9"});
  Say(outsider, "/start");
  h.api().SendOwnContact(outsider, "+44 20 7946 0958");
  EXPECT_EQ(BotHarness::SentTexts(h.Sync()),
            (std::vector<std::string>{InEnglish(Text::kNotAllowed)}));
  ASSERT_FALSE(h.Stage(outsider.id).has_value());

  // "🏫 School" is a text like any other of someone without a row.
  EXPECT_EQ(BotHarness::SentTexts(Say(outsider, "🏫 School")),
            (std::vector<std::string>{InEnglish(Text::kPhoneRequest)}));
  // A forged press of the group: no reply, no document, one line.
  std::size_t logged = h.BotLog().size();
  auto calls = Press(outsider, "School summary " + std::to_string(Year()) + " 2 SAU");
  EXPECT_EQ(Documents(calls), 0);
  EXPECT_TRUE(BotHarness::SentTexts(calls).empty());
  std::vector<std::string> lines;
  for (const auto& line : testsupport::LogTexts(h.BotLog().substr(logged))) {
    if (line.find(std::to_string(outsider.id)) != std::string::npos) lines.push_back(line);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"user " + std::to_string(outsider.id) +
                                      " pressed for the school's summary and is not registered"}));
  EXPECT_FALSE(h.Stage(outsider.id).has_value());
}

// In Russian: the groups, the caption and the workbook's words; an earlier
// teacher with no name kept is "Учитель" and their ID.
TEST_F(SchoolSummary, ARussianHeadTeacherReadsItAllInRussian) {
  auto& h = harness();
  std::int64_t cls = h.InsertClass(aigul.id, "7A", 7, {"Ann", "Ben"});
  std::int64_t tpl = h.InsertTemplate(aigul.id, "Алгебра", "{7,2,\"СОЧ\"}", R"(["Тест 10"])");
  Assess(aigul, tpl, cls, {"9", "5"});
  ASSERT_TRUE(h.Query("UPDATE users SET name = '' WHERE user_id = $1", {std::to_string(aigul.id)}));

  Press(deputy, "Language ru");
  Say(deputy, "🏡 Главное меню");
  ASSERT_EQ((*h.LastBotMessage(deputy)->reply_keyboard)[4][0].text, "🏫 Школа");
  Say(deputy, "🏫 Школа");
  auto groups = h.LastBotMessage(deputy);
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->text, handlers::Render(Language::kRussian, Phrase{Text::kSchoolGroupsHeader}));
  auto calls = PressLabel(deputy, Years() + " · 2 четверть · СОЧ (1)");
  json book = Workbook(calls);
  std::string everything = book.dump();
  for (Text word : {Text::kSummaryTitle, Text::kSummaryTeacher, Text::kSummaryTotal}) {
    std::string russian = handlers::Render(Language::kRussian, Phrase{word});
    EXPECT_NE(everything.find(russian), std::string::npos) << russian;
  }
  auto rows = SummaryRows(book);
  std::string unnamed = "Учитель " + std::to_string(aigul.id) + " 7A";
  ASSERT_TRUE(rows.contains(unnamed)) << everything;
  EXPECT_EQ(rows[unnamed].figures.marks, (std::map<int, double>{{5, 1}, {4, 0}, {3, 1}, {2, 0}}));
}

// A group over what one workbook holds is offered grade by grade, and each
// grade comes as a workbook of its own.
TEST_F(SchoolSummary, AGroupTooLargeForOneWorkbookComesGradeByGrade) {
  auto& h = harness();
  std::int64_t cls = h.InsertClass(aigul.id, "7A", 7, {"Ann"});
  ASSERT_TRUE(h.db().Execute(
      "INSERT INTO assessments (user_id, class_id, class_name, template_id, template_name, "
      "header, criteria) SELECT " +
      std::to_string(aigul.id) + ", " + std::to_string(cls) +
      ", '7A', 1, 'Test', CASE WHEN n <= 6000 THEN '{7,3,СОЧ}'::text[] "
      "ELSE '{8,3,СОЧ}'::text[] END, '[\"A 10\"]' FROM generate_series(1, 10001) n"));
  Say(head, "🏫 School");
  auto calls = PressLabel(head, Years() + " · quarter 3 · SAT (10001)");
  EXPECT_EQ(Documents(calls), 0);
  auto offer = h.LastBotMessage(head);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->text, InEnglish(Text::kSummaryTooLarge));
  ASSERT_EQ(offer->inline_keyboard.size(), 2u);
  EXPECT_EQ(offer->inline_keyboard[0][0].text, "Grade 7 (6000)");
  EXPECT_EQ(offer->inline_keyboard[1][0].text, "Grade 8 (4001)");
  calls = PressLabel(head, "Grade 8 (4001)");
  ASSERT_EQ(Documents(calls), 1);
  for (const auto& call : calls) {
    if (call.method != "sendDocument") continue;
    // Each grade's workbook is named with its grade.
    EXPECT_EQ(call.files[0].file_name, "School summary " + std::to_string(Year()) + "-" +
                                           std::to_string(Year() + 1) +
                                           " quarter 3 SAT grade 8.xlsx");
    EXPECT_EQ(call.param("caption"),
              InEnglish(Text::kSummaryCaptionGrade, {{"years", Years()},
                                                     {"quarter", "quarter 3"},
                                                     {"exam", "SAT"},
                                                     {"grade", "grade 8"},
                                                     {"count", 4001},
                                                     {"teachers", 1}}));
  }
}

}  // namespace
