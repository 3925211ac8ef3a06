// What a teacher may keep, end to end: each limit is met when the teacher
// types, at the limit and one past it, and nothing of a refused answer is
// stored. Names are Cyrillic, so that lengths are counted in characters, not
// bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "support/bot_harness.h"
#include "support/texts.h"

namespace {

using handlers::Text;
using testsupport::BotHarness;
using testsupport::InEnglish;

// n Cyrillic letters: 2n bytes.
std::string Letters(std::size_t n) {
  std::string text;
  // Each "ж" is one character but two bytes in UTF-8, so Letters(150) is 300 bytes long; a limit
  // counted in bytes would refuse it and the cases at the limit would fail.
  for (std::size_t i = 0; i < n; ++i) text += "ж";
  return text;
}

// Expected refusals quote the typed text through this same cut, so a 151-letter name is compared
// in its shortened form and not in full.
std::string Shown(const std::string& text) { return common::Shorten(text, 40); }

// Count and Fill both bind the teacher's ID as $1, so any SQL handed to them has to use $1 for the
// user.
class Limits : public testsupport::TeacherTest {
 protected:
  Limits() : TeacherTest(BotHarness::MakeUser(9'800'000'001)) {}

  // Gives the first cell of the result as text. A failed query, no rows or a NULL gives "?", which
  // equals no expected number, so the comparison fails instead of the test crashing.
  std::string Count(const std::string& sql) {
    auto rows = harness().Query(sql, {std::to_string(teacher.id)});
    return rows && !rows->empty() && (*rows)[0][0] ? *(*rows)[0][0] : "?";
  }
  // Adds n rows in one statement. The number is bound as text, which is why the SQL casts it with
  // $2::int. A failed ASSERT here leaves only this helper; the case goes on and its count then
  // shows the missing rows.
  void Fill(const std::string& sql, int n) {
    ASSERT_TRUE(harness().Query(sql, {std::to_string(teacher.id), std::to_string(n)}));
  }
};

TEST_F(Limits, EachIsMetWhenTheTeacherTypesAtTheLimitAndOnePastIt) {
  auto& h = harness();
  std::string id = std::to_string(teacher.id);
  // This class counts towards the limit of 300: with the accepted name of 150 there are 2, the
  // fill of 297 makes 299, and the typed "8Б" is the 300th.
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7);
  std::string students_of_7a =
      "SELECT count(*) FROM students WHERE user_id = $1 AND class_id = " + std::to_string(class_id);
  // The draft has no criteria yet, so the criteria counts start at 0. It is also the first
  // template: 1 and the fill of 298 make 299, leaving room for exactly one more.
  std::int64_t draft = h.InsertTemplate(teacher.id, "Draft", "{7,2,CHSB}", std::nullopt);
  auto too_long = [](const std::string& text, int limit) {
    return InEnglish(Text::kTooLong, {{"text", Shown(text)}, {"limit", limit}});
  };
  auto many = [](Text key, int limit) { return InEnglish(key, {{"limit", limit}}); };
  // Ends with a newline, so a case can append its own last lines: one more makes 50 and is
  // accepted, two more make 51 and are refused.
  std::string criteria_49;
  for (int i = 1; i <= 49; ++i) criteria_49 += "К" + std::to_string(i) + " 5\n";
  std::string criteria_51 = criteria_49 + "К50 5\nК51 5";

  // The cases share one database and build on each other, so their order matters. For pupils: one
  // accepted name, 198 filled in, then "Аня" makes 200, and the next answer finds the class full.
  // Moving, adding or removing a case changes the counts expected after it.
  struct {
    const char* what;
    std::string stage;
    std::string fill;  // SQL run first with the teacher ($1) and a number ($2)
    int fill_rows;
    std::string text;
    std::string count;  // what is counted after
    std::string want_count;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"a pupil's name of 150", "add students to class " + std::to_string(class_id), "", 0,
       Letters(150), students_of_7a, "1", ""},
      {"a pupil's name of 151", "add students to class " + std::to_string(class_id), "", 0,
       "Аня\n" + Letters(151), students_of_7a, "1", too_long(Letters(151), 150)},
      {"the 200th pupil", "add students to class " + std::to_string(class_id),
       "INSERT INTO students (name, class_id, user_id) SELECT 'P' || g, " +
           std::to_string(class_id) + ", $1 FROM generate_series(1, $2::int) g",
       198, "Аня", students_of_7a, "200", ""},
      {"the 201st pupil", "add students to class " + std::to_string(class_id), "", 0,
       "Боря\n\nВера", students_of_7a, "200", many(Text::kTooManyPupils, 200)},
      {"a class name of 150", "add_class", "", 0, Letters(150) + "\n7",
       "SELECT count(*) FROM classes WHERE user_id = $1", "2", ""},
      {"a class name of 151", "add_class", "", 0, Letters(151) + "\n7",
       "SELECT count(*) FROM classes WHERE user_id = $1", "2", too_long(Letters(151), 150)},
      {"the 300th class", "add_class",
       "INSERT INTO classes (name, grade, user_id) SELECT 'C' || g, 7, $1 FROM "
       "generate_series(1, $2::int) g",
       297, "8Б\n8", "SELECT count(*) FROM classes WHERE user_id = $1", "300", ""},
      {"the 301st class", "add_class", "", 0, "8В\n8",
       "SELECT count(*) FROM classes WHERE user_id = $1", "300", many(Text::kTooManyClasses, 300)},
      {"a template's name of 151", "add_template", "", 0, Letters(151) + "\n7\n2\nСОЧ",
       "SELECT count(*) FROM templates WHERE user_id = $1", "1", too_long(Letters(151), 150)},
      {"a quarter of 51", "add_template", "", 0, "Итог\n7\n" + Letters(51) + "\nСОЧ",
       "SELECT count(*) FROM templates WHERE user_id = $1", "1", too_long(Letters(51), 50)},
      {"an exam type of 51", "add_template", "", 0, "Итог\n7\n2\n" + Letters(51),
       "SELECT count(*) FROM templates WHERE user_id = $1", "1", too_long(Letters(51), 50)},
      {"the 300th template, its name and header at their limits", "add_template",
       "INSERT INTO templates (name, user_id, header) SELECT 'T' || g, $1, '{7,2,CHSB}' FROM "
       "generate_series(1, $2::int) g",
       298, Letters(150) + "\n7\n" + Letters(50) + "\n" + Letters(50),
       "SELECT count(*) FROM templates WHERE user_id = $1", "300", ""},
      {"the 301st template", "add_template", "", 0, "Итог\n7\n2\nСОЧ",
       "SELECT count(*) FROM templates WHERE user_id = $1", "300",
       many(Text::kTooManyTemplates, 300)},
      {"51 criteria", "addTemplateCriteria_" + std::to_string(draft), "", 0, criteria_51,
       "SELECT count(*) FROM templates WHERE user_id = $1 AND criteria IS NOT NULL", "0",
       many(Text::kTooManyCriteria, 50)},
      {"a criterion's name of 151", "addTemplateCriteria_" + std::to_string(draft), "", 0,
       "Письмо 10\n" + Letters(151) + " 5",
       "SELECT count(*) FROM templates WHERE user_id = $1 AND criteria IS NOT NULL", "0",
       too_long(Letters(151), 150)},
      {"50 criteria, a name of 150", "addTemplateCriteria_" + std::to_string(draft), "", 0,
       criteria_49 + Letters(150) + " 5",
       "SELECT count(*) FROM templates WHERE user_id = $1 AND criteria IS NOT NULL", "1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.fill.empty()) Fill(c.fill, c.fill_rows);
    // The stage is written straight to the database, so each case starts at its own question
    // wherever the one before left the teacher.
    ASSERT_TRUE(h.Query("UPDATE users SET stage = $2 WHERE user_id = $1", {id, c.stage}));
    h.SendText(teacher, c.text);
    auto texts = BotHarness::SentTexts(h.Sync());
    // Without this an accepted case would pass on silence, since the loop below has nothing to
    // check when no reply came.
    ASSERT_FALSE(texts.empty());
    if (c.refusal.empty()) {
      for (const auto& text : texts) EXPECT_EQ(text.find("❌"), std::string::npos) << text;
    } else {
      ASSERT_EQ(texts.size(), 1u);
      // Only the start is compared, so the bot may add more after the refusal.
      EXPECT_TRUE(texts[0].starts_with(c.refusal)) << texts[0];
      EXPECT_EQ(h.Stage(teacher.id), c.stage);  // the teacher may answer again
    }
    // Checked after refusals too: "Аня" sent together with a name of 151 leaves the count at 1, so
    // one bad line refuses the whole answer.
    EXPECT_EQ(Count(c.count), c.want_count);
  }
}

TEST_F(Limits, AMessageWithoutTextAddsNoPupilAndAsksAgain) {
  auto& h = harness();
  std::int64_t class_id = h.InsertClass(teacher.id, "7A", 7);
  std::string stage = "add students to class " + std::to_string(class_id);
  ASSERT_TRUE(h.Query("UPDATE users SET stage = $2 WHERE user_id = $1",
                      {std::to_string(teacher.id), stage}));
  h.api().SendPhoto(teacher);
  auto texts = BotHarness::SentTexts(h.Sync());
  EXPECT_EQ(texts, std::vector<std::string>{InEnglish(Text::kStudentNamesPrompt)});
  // Only spaces, a tab and newlines: there is text this time, but no line holds a name, and the
  // reply must be the same prompt as for the photo.
  h.SendText(teacher, " \n\t\n");
  EXPECT_EQ(BotHarness::SentTexts(h.Sync()),
            std::vector<std::string>{InEnglish(Text::kStudentNamesPrompt)});
  // The stage has to survive both messages, or the names typed next would not be taken as pupils
  // of this class.
  EXPECT_EQ(h.Stage(teacher.id), stage);
  EXPECT_EQ(Count("SELECT count(*) FROM students WHERE user_id = $1"), "0");
}

}  // namespace
