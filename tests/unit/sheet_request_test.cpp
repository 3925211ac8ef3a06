/*
 * Feeds JSON request bodies to the parser of the mark-sheet service and checks what comes back:
 * either a filled sheet, or an error with an HTTP status and a message that names the offending
 * member. The tests go from one criterion line through whole requests to refusals and size limits.
 * One test builds its body with the bot's own request builder and encoder, so a word known to one
 * side only shows up here. Where a table holds the cases, its loop traces the current one, so a
 * failure tells which row broke. The helpers that build bodies by repetition serve both the
 * refusals just past a limit and the acceptance exactly at it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "handlers/sheet_plan.h"
#include "sheet/request.h"
#include "sheet_client/codec.h"

namespace sheet {
namespace {

// The last word counts as the maximum only if it is a whole number of 0 or more that fits 64 bits
// and has a name before it. So "Speaking +5" splits into "Speaking" and 5, while "10" alone, "Task
// -1", "Writing 10.5" and a number of twenty digits stay plain names without a maximum. The
// heading puts the split number back in brackets.
TEST(ParseCriterion, SplitsATrailingWholeNumberOffAsTheMaximum) {
  struct Case {
    const char* line;
    const char* heading;
    std::optional<std::int64_t> max;
  } cases[] = {
      {"Writing 10", "Writing (10)", 10},
      {"Reading and listening 25", "Reading and listening (25)", 25},
      {"Writing\t10", "Writing (10)", 10},
      {"Writing 10 ", "Writing (10)", 10},
      {"Speaking +5", "Speaking (5)", 5},
      {"Oral 0", "Oral (0)", 0},
      {"Essay", "Essay", std::nullopt},
      {"10", "10", std::nullopt},
      {"Task -1", "Task -1", std::nullopt},
      {"Writing 1e3", "Writing 1e3", std::nullopt},
      {"Writing 10.5", "Writing 10.5", std::nullopt},
      {"Writing 99999999999999999999", "Writing 99999999999999999999", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Criterion criterion = ParseCriterion(c.line);
    EXPECT_EQ(CriterionHeading(criterion), c.heading);
    EXPECT_EQ(criterion.max, c.max);
    // The line is kept as it was sent, with its tab or trailing space, even when the name and the
    // maximum have been split from it.
    EXPECT_EQ(criterion.line, c.line);
  }
}

TEST(ParseMarkSheet, ReadsTheBotsRequest) {
  auto sheet = ParseMarkSheet(
      R"({"header":["7","2","CHSB"],"criteria":["Writing 10","Speaking 10"],)"
      R"("students":[{"name":"Ann","points":[8,9]},{"name":"Tom \u0026 Jerry","points":[10]}]})");
  // An assertion, not an expectation: reading the sheet below would be undefined if it held an
  // error.
  ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
  EXPECT_EQ(sheet->header, (std::vector<std::string>{"7", "2", "CHSB"}));
  ASSERT_EQ(sheet->criteria.size(), 2u);
  EXPECT_EQ(sheet->criteria[1].name, "Speaking");
  ASSERT_EQ(sheet->students.size(), 2u);
  EXPECT_EQ(sheet->students[0].name, "Ann");
  EXPECT_EQ(sheet->students[0].points, (std::vector<std::int64_t>{8, 9}));
  EXPECT_EQ(sheet->students[0].attendance, Attendance::kAssessed);
  EXPECT_EQ(sheet->students[1].name, "Tom & Jerry");
  EXPECT_EQ(sheet->students[1].points, (std::vector<std::int64_t>{10}));
  // Nothing of the newer members: the defaults.
  EXPECT_EQ(sheet->class_name, "");
  EXPECT_EQ(sheet->template_name, "");
  EXPECT_EQ(sheet->date, std::nullopt);
  EXPECT_EQ(sheet->labels.title, Labels{}.title);
}

// Attendance follows from two members. A list of points means assessed, absent set to true means
// absent, and neither means not assessed. A null counts as missing for both, and absent may come
// with an empty list, as for the fifth student.
TEST(ParseMarkSheet, ReadsAbsencesTheTitleBlockAndTheLabels) {
  auto sheet = ParseMarkSheet(
      R"({"header":["7","2","СОР"],"criteria":["Жазылым 10"],)"
      R"("students":[{"name":"Әлия","points":[8]},{"name":"Бекзат","absent":true},)"
      R"({"name":"Данияр"},{"name":"Ерлан","points":null,"absent":false},)"
      R"({"name":"Жанар","absent":true,"points":[]},{"name":"Зере","absent":null,"points":[7]}],)"
      R"("class":"7 «А»","template":"Итоговая","date":"2026-12-14",)"
      R"("labels":{"title":"Ведомость","absent":"отс.","page":"Стр. {page}","unknown":"x",)"
      R"("quality":null}})");
  ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
  struct Case {
    std::size_t index;
    Attendance attendance;
    std::vector<std::int64_t> points;
  } cases[] = {
      {0, Attendance::kAssessed, {8}},   {1, Attendance::kAbsent, {}},
      {2, Attendance::kNotAssessed, {}}, {3, Attendance::kNotAssessed, {}},
      {4, Attendance::kAbsent, {}},      {5, Attendance::kAssessed, {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sheet->students[c.index].name);
    EXPECT_EQ(sheet->students[c.index].attendance, c.attendance);
    EXPECT_EQ(sheet->students[c.index].points, c.points);
  }
  EXPECT_EQ(sheet->class_name, "7 «А»");
  EXPECT_EQ(sheet->template_name, "Итоговая");
  using namespace std::chrono;
  EXPECT_EQ(sheet->date, year_month_day(year{2026}, month{12}, day{14}));
  EXPECT_EQ(sheet->labels.title, "Ведомость");
  EXPECT_EQ(sheet->labels.absent, "отс.");
  EXPECT_EQ(sheet->labels.page, "Стр. {page}");
  EXPECT_EQ(sheet->labels.quality, Labels{}.quality) << "a null label keeps its default";
  EXPECT_EQ(sheet->labels.mark, Labels{}.mark) << "a missing label keeps its default";
  // given() tells a word that was sent from one that kept its default, which comparing the texts
  // cannot do when the sender chose the default's own wording.
  EXPECT_TRUE(sheet->labels.title.given());
  EXPECT_FALSE(sheet->labels.quality.given()) << "a null label is not given";
  EXPECT_FALSE(sheet->labels.levels.given()) << "nor is a missing one";
}

// Each label is sent a text made of its own key, so two keys wired to the same or to swapped
// members give a wrong text for at least one of them.
TEST(ParseMarkSheet, ReadsEveryLabelKeyIntoItsOwnLabel) {
  nlohmann::json labels = nlohmann::json::object();
  for (const LabelKey& label : kLabelKeys)
    labels[std::string(label.key)] = "«" + std::string(label.key) + "»";
  auto sheet = ParseMarkSheet(nlohmann::json{{"labels", labels}}.dump());
  ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
  std::set<std::string> seen;
  for (const LabelKey& label : kLabelKeys) {
    SCOPED_TRACE(label.key);
    EXPECT_EQ(sheet->labels.*label.member, "«" + std::string(label.key) + "»");
    EXPECT_TRUE(seen.insert(std::string(label.key)).second) << "a key named twice";
    EXPECT_NE(Labels{}.*label.member, "") << "every label has an English default";
    EXPECT_TRUE((sheet->labels.*label.member).given());
    EXPECT_FALSE((Labels{}.*label.member).given());
  }
  // Compares sizes to catch a Word added to Labels without an entry in kLabelKeys: the struct
  // would then be one Word larger than the table accounts for.
  EXPECT_EQ(sizeof(Labels), std::size(kLabelKeys) * sizeof(Word)) << "every label has a key";
}

// The contract between the two programs: the bot gives every word the
// service knows, in the teacher's language.
TEST(ParseMarkSheet, GivesEveryWordOfTheBotsRequestInTheTeachersLanguage) {
  models::Assessment assessment;
  assessment.TemplateID = 1;
  assessment.Criteria = models::ReadCriteria({"Writing 10"});
  // The notes' headings go with the notes.
  assessment.Notes = {"Fractions", "", ""};
  struct Case {
    handlers::Language language;
    std::string levels, difficulty;
  } cases[] = {
      {handlers::Language::kEnglish, "Levels", "Difficulty"},
      {handlers::Language::kRussian, "Уровни", "Затруднения"},
      {handlers::Language::kKazakh, "Деңгейлер", "Қиындықтар"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    // The whole way in one expression: MarkSheetRequest collects the words in the chosen language,
    // EncodeXLSXRequest writes the body and ParseMarkSheet reads it as the service would.
    auto sheet = ParseMarkSheet(sheet_client::EncodeXLSXRequest(handlers::MarkSheetRequest(
        assessment, {{1, "Ann", std::vector<std::int64_t>{8}, false}}, c.language)));
    ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
    for (const LabelKey& label : kLabelKeys) {
      EXPECT_TRUE((sheet->labels.*label.member).given()) << label.key;
    }
    // given() alone would also pass for words in the wrong language, so two of them are compared
    // with their literal texts.
    EXPECT_EQ(sheet->labels.levels, c.levels);
    EXPECT_EQ(sheet->labels.difficulty, c.difficulty);
  }
}

// What counts is the value, not the spelling: 8.0 and 1e2 are whole and pass. Integers must not
// travel through a double, since 9007199254740993 is 2^53 + 1 and would come back as
// 9007199254740992. The lower bound is accepted as a double too, because -2^63 is exact in one.
TEST(ParseMarkSheet, ReadsPointsAsWholeNumbersOfAnySize) {
  struct Case {
    const char* point;
    std::int64_t value;
  } cases[] = {
      {"0", 0},
      {"-3", -3},
      {"8.0", 8},
      {"1e2", 100},
      {"-0.0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9.223372036854775808e18", INT64_MIN},
      {"9007199254740993", 9007199254740993},  // beyond a double's exact integers
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    // The body needs one criterion, since a student with more points than there are criteria is
    // refused.
    auto sheet = ParseMarkSheet(
        std::string(R"({"criteria":["a"],"students":[{"name":"A","points":[)") + c.point + "]}]}");
    ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
    EXPECT_EQ(sheet->students[0].points, std::vector<std::int64_t>{c.value});
  }
}

// The third body also carries a member the parser does not know, which has to be ignored and not
// refused.
TEST(ParseMarkSheet, CountsNullAndMissingListsAsEmpty) {
  for (const char* body : {"{}", R"({"header":null,"criteria":null,"students":null})",
                           R"({"header":[],"criteria":[],"students":[],"extra":{"x":1}})"}) {
    SCOPED_TRACE(body);
    auto sheet = ParseMarkSheet(body);
    ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
    EXPECT_TRUE(sheet->header.empty());
    EXPECT_TRUE(sheet->criteria.empty());
    EXPECT_TRUE(sheet->students.empty());
  }
  auto sheet = ParseMarkSheet(R"({"criteria":["a"],"students":[{"name":"A","points":null}]})");
  ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
  EXPECT_TRUE(sheet->students.at(0).points.empty());
}

// Repeats a text of several bytes, such as a Cyrillic letter, which the fill constructor of
// std::string cannot do.
std::string Repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string ManyStudents(std::size_t n) {
  std::string body = R"({"criteria":["a"],"students":[)";
  // The comma goes before each entry but the first, so n = 0 still gives valid JSON. The students
  // have no points, which keeps the body small and leaves their number as the only thing near a
  // limit.
  for (std::size_t i = 0; i < n; ++i) body += std::string(i ? "," : "") + R"({"name":"S"})";
  return body + "]}";
}

std::string ManyCriteria(std::size_t n) {
  std::string body = R"({"criteria":[)";
  for (std::size_t i = 0; i < n; ++i) body += std::string(i ? "," : "") + R"("c 1")";
  return body + "]}";
}

// Status 400 stands for a body that is malformed or holds a wrong value, 413 for one with too much
// in it. The cases also pin which check wins: the zeros in the header are no texts, yet the count
// of values is what gets reported, and the unclosed brackets are reported for their depth, not as
// broken JSON.
TEST(ParseMarkSheet, RefusesBadBodiesNamingWhatIsWrong) {
  // Left open right after the points member, so each case appends a value and the closing
  // brackets: one + "[1,2]}]}" is a student with two points for a single criterion.
  const std::string one = R"({"criteria":["a 5"],"students":[{"name":"A","points":)";
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* mentions;
  } cases[] = {
      {"empty body", "", 400, "not valid JSON"},
      {"plain text", "hello", 400, "not valid JSON"},
      {"truncated JSON", R"({"header":["7")", 400, "not valid JSON"},
      {"array at the top", "[]", 400, "must be a JSON object"},
      {"null at the top", "null", 400, "must be a JSON object"},
      {"header not a list", R"({"header":"7"})", 400, "header must be a list"},
      {"header entry not a text", R"({"header":["7",2]})", 400, "header[1]"},
      {"criterion null", R"({"criteria":[null]})", 400, "criteria[0]"},
      {"students an object", R"({"students":{}})", 400, "students must be a list"},
      {"student a number", R"({"students":[5]})", 400, "students[0] is a number"},
      {"student without a name", R"({"students":[{"points":[]}]})", 400,
       "students[0].name is missing"},
      {"name a number", R"({"students":[{"name":5}]})", 400, "students[0].name"},
      {"points a text", one + R"("8"}]})", 400, "students[0].points must be a list"},
      {"point a text", one + R"(["8"]}]})", 400, "students[0].points[0] is a string"},
      {"point a boolean", one + R"([true]}]})", 400, "students[0].points[0] is a boolean"},
      {"more points than criteria", one + R"([1,2]}]})", 400, "students[0].points has 2"},
      {"overflowing point", one + R"([1e999]}]})", 400, "not valid JSON"},
      {"fractional point", one + R"([8.5]}]})", 400, "students[0].points[0] is not a whole number"},
      {"point beyond 64 bits", one + R"([9223372036854775808]}]})", 400,
       "students[0].points[0] is beyond the 64-bit range"},
      {"large point written as a double", one + R"([1e300]}]})", 400, "beyond the 64-bit range"},
      {"absent a text", R"({"students":[{"name":"A","absent":"yes"}]})", 400,
       "students[0].absent is a string"},
      {"absent with points", one + R"([5],"absent":true}]})", 400,
       "students[0] is absent but has points"},
      {"class a number", R"({"class":7})", 400, "class is a number"},
      {"template a list", R"({"template":["x"]})", 400, "template is an array"},
      {"template too long", R"({"template":")" + std::string(40000, 'x') + R"("})", 400,
       "template is longer"},
      {"date a number", R"({"date":20261214})", 400, "date must be a day"},
      {"date in another order", R"({"date":"14.12.2026"})", 400, "date must be a day"},
      {"date that does not exist", R"({"date":"2026-02-30"})", 400, "date must be a day"},
      {"date with a time", R"({"date":"2026-12-14T10:00"})", 400, "date must be a day"},
      {"date before 1900", R"({"date":"1899-12-31"})", 400, "date must be a day"},
      {"date with signs", R"({"date":"+026-12-14"})", 400, "date must be a day"},
      {"labels a list", R"({"labels":["x"]})", 400, "labels must be an object"},
      {"label a number", R"({"labels":{"title":5}})", 400, "labels.title is a number"},
      {"label too long", R"({"labels":{"absent":")" + std::string(201, 'x') + R"("}})", 400,
       "labels.absent is longer than 200 bytes"},
      {"name too long", R"({"students":[{"name":")" + std::string(40000, 'x') + R"("}]})", 400,
       "students[0].name is longer"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), 400,
       "nested deeper than 32 levels"},
      {"a mebibyte of brackets never closed", std::string((1 << 20) - 1, '['), 400,
       "nested deeper than 32 levels"},
      {"too many values", R"({"header":[)" + Repeated("0,", 200000) + "0]}", 413,
       "holds more than 200000 values"},
      {"notes a list", R"({"notes":["x"]})", 400, "notes must be an object"},
      {"note a number", R"({"notes":{"causes":5}})", 400, "notes.causes is a number"},
      // Characters, not bytes: 1001 Cyrillic letters are over, 1000 are not.
      {"note too long", R"({"notes":{"correction":")" + Repeated("ж", 1001) + R"("}})", 400,
       "notes.correction is longer than 1000 characters"},
      {"too many students", ManyStudents(1001), 413, "too many students"},
      {"too many criteria", ManyCriteria(101), 413, "too many criteria"},
      {"body over a mebibyte", R"({"header":[")" + std::string(1 << 20, 'x') + R"("]})", 413,
       "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = ParseMarkSheet(c.body);
    ASSERT_FALSE(sheet.has_value());
    EXPECT_EQ(sheet.error().status, c.status);
    // Looks for a part of the message, so the wording around the member's name may change without
    // breaking the table.
    EXPECT_NE(sheet.error().message.find(c.mentions), std::string::npos) << sheet.error().message;
  }
}

// The service logs every refusal: what a member held (a pupil's name typed
// into the wrong field) never reaches the log.
TEST(ParseMarkSheet, ARefusalNamesTheMemberButNeverRepeatsItsValue) {
  // The text sits in a different place each time: as the member's value, inside a list, and as a
  // key within an object given for a label. A message that dumped the offending JSON would leak it
  // in all three.
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"a date that is a name", R"({"date":"Secret Pupil"})"},
      {"a point that is a name",
       R"({"criteria":["a 5"],"students":[{"name":"A","points":["Secret Pupil"]}]})"},
      {"a label that is a number", R"({"labels":{"title":{"Secret Pupil":1}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = ParseMarkSheet(c.body);
    ASSERT_FALSE(sheet.has_value());
    EXPECT_EQ(sheet.error().message.find("Secret"), std::string::npos) << sheet.error().message;
  }
}

// The counterpart of the refusals at 1001 students and 101 criteria: the limits themselves are
// still allowed.
TEST(ParseMarkSheet, AcceptsTheLargestAllowedRequest) {
  EXPECT_TRUE(ParseMarkSheet(ManyStudents(1000)).has_value());
  EXPECT_TRUE(ParseMarkSheet(ManyCriteria(100)).has_value());
  // Every student assessed on every criterion: within the body's count of values.
  nlohmann::json full{{"criteria", nlohmann::json::array()}, {"students", nlohmann::json::array()}};
  // 100 points for each of 1000 students make 100000 values, about half of the 200000 a body may
  // hold. Lowering that limit without regard to the other two would refuse a full sheet.
  for (int c = 0; c < 100; ++c) full["criteria"].push_back("Criterion 10");
  for (int s = 0; s < 1000; ++s) {
    full["students"].push_back(
        {{"name", "Student"}, {"absent", false}, {"points", std::vector<int>(100, 10)}});
  }
  auto whole = ParseMarkSheet(full.dump());
  ASSERT_TRUE(whole.has_value()) << whole.error().message;
  EXPECT_EQ(whole->students.back().points.size(), 100u);
  // 1000 letters are 2000 bytes in UTF-8, so a limit counted in bytes would refuse this note. It
  // has to come back whole, not cut.
  std::string note = Repeated("ж", 1000);
  auto sheet = ParseMarkSheet(nlohmann::json{{"notes", {{"difficulties", note}}}}.dump());
  ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
  EXPECT_EQ(sheet->notes.difficulties, note);
}

}  // namespace
}  // namespace sheet
