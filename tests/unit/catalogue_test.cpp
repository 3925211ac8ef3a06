// The text catalogue: the established English texts as they read, and every
// entry fills its named arguments, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "handlers/texts.h"

namespace {

using handlers::Arg;
using handlers::Language;
using handlers::Phrase;
using handlers::Text;

// The declared names, as views into the catalogue itself, without the "+" of
// a name the translations alone show.
std::vector<std::string_view> ArgNames(std::string_view args) {
  // The views point into the characters behind args and copy nothing, so they stay good just as
  // long as the catalogue's own string does. Order and repeats are kept, which lets the caller
  // check that no name is declared twice.
  std::vector<std::string_view> names;
  // Taken apart at single blanks: "name +count id" gives name, count and id. A blank at the very
  // end adds no empty name, because nothing is left to loop over, but two blanks in a row would
  // add one.
  while (!args.empty()) {
    std::size_t end = args.find(' ');
    // Without a blank left, end is npos and substr takes the whole rest, so the last name needs no
    // blank after it.
    std::string_view name = args.substr(0, end);
    names.push_back(name.starts_with('+') ? name.substr(1) : name);
    // Must come before the prefix is cut: npos + 1 wraps round to 0, nothing would be removed, and
    // the loop would go over the last name for ever.
    if (end == std::string_view::npos) break;
    args.remove_prefix(end + 1);
  }
  return names;
}

// Arguments a translation leaves out on purpose: the raw failure text from
// outside goes to the log, and only English shows it.
bool LeftOutOnPurpose(Language language, handlers::Text key) {
  // English is never excused, so there all three texts must show their arguments. In the other
  // languages the caller drops the search for samples for these entries as a whole, while its
  // checks for empty text, valid UTF-8 and stray braces still run.
  return language != Language::kEnglish &&
         (key == handlers::Text::kErrorOccuredWith || key == handlers::Text::kSheetServiceFailed ||
          key == handlers::Text::kSummaryNotMade);
}

// The English texts that the bot has always shown, byte for byte, with sample
// arguments. This table is the one place in the tests that spells them out:
// every other test takes its texts from the catalogue, so a changed word shows
// here, and only here.
TEST(Catalogue, TheEstablishedEnglishTextsReadByteForByteAsTheyAlwaysHave) {
  // An argument's value may be a number or a text, and the rows use both on purpose: the number 15
  // is written "15", while the text "05" must keep its leading zero. Trailing blanks, tabs and
  // line breaks count in the comparison; kTryAgainLater and kTryAgainLaterBlank differ by one
  // final blank alone.
  const struct {
    Text key;
    std::vector<Arg> args;
    std::string_view english;
  } cases[] = {
      {Text::kPhoneRequest, {}, "Please share your phone number to register to the bot."},
      {Text::kSendPhoneNumber, {}, "Send Phone Number"},
      {Text::kMainMenu,
       {},
       "*Main Menu \n\n- Choose one of the options -\n\t\t1) Classes - to see your classes\n\t\t2) Templates - to see Excel templates\n\t\t3) Help - to see instructions."},
      {Text::kMenuClasses, {}, "📚 Classes"},
      {Text::kMenuTemplates, {}, "📐 Templates"},
      {Text::kMenuHelp, {}, "❓ Help"},
      {Text::kMenuMain, {}, "🏡 Main Menu"},
      {Text::kNotRegistered,
       {},
       "You are not registered to this bot. Please enter /start to register to the bot."},
      {Text::kSomethingWentWrong, {}, "Something went wrong. Please try again."},
      {Text::kTryAgainLater, {}, "Something went wrong. Please try again later."},
      {Text::kTryAgainLaterBlank, {}, "Something went wrong. Please try again later. "},
      {Text::kWentWrong, {}, "Something went wrong."},
      {Text::kErrorOccured, {}, "An error has occured."},
      {Text::kErrorOccuredWith, {{"error", "<error>"}}, "An error has occured. <error>"},
      {Text::kSystemError, {}, "An error occured in the system."},
      {Text::kReturnBack, {}, "Return back"},
      {Text::kReturnBackDot, {}, "Return back."},
      {Text::kManageButton, {{"name", "7A"}, {"id", 15}}, "Manage 7A - ID: 15"},
      {Text::kClassesHeader, {}, "-- Your classes -- \n\n"},
      {Text::kNoClasses, {}, "\t\tYou don't have classes."},
      {Text::kClassLine,
       {{"number", 2}, {"name", "7A"}, {"grade", 7}, {"id", 15}},
       "\t\t2) Name: 7A - Grade: 7 - ID: 15\n"},
      {Text::kAddClassButton, {}, "Add Class"},
      {Text::kRemoveClassButton, {}, "Remove Class"},
      {Text::kClassCard,
       {{"name", "7A"}, {"grade", 7}, {"id", 15}, {"count", 24}},
       "-- Your class -- \n\n\t\tName: 7A\n\t\tGrade: 7\n\t\tID: 15\n\t\tNumber of students in the class: 24"},
      {Text::kStudentsHeader, {}, "\n\n-- Students --\n"},
      {Text::kStudentLine, {{"number", 1}, {"name", "Ann"}}, "\t\t(1) Ann\n"},
      {Text::kAddStudentsButton, {}, "Add Students"},
      {Text::kRemoveStudentsButton, {}, "Remove Students"},
      {Text::kDeleteClassButton, {}, "Delete Class"},
      {Text::kClassDetailsPrompt,
       {},
       "- Enter the information about the class in this order -\nClass Name\nClass Grade (in numbers)"},
      {Text::kClassOrderPrompt,
       {},
       "Please enter the class information in the correct order: \n\t\tClass Name (e.g 11.01-E1)\n\t\tGrade in numbers (e.g. 11)"},
      {Text::kClassGradePrompt,
       {},
       "Grade should be a number: \n\t\tClass Name (e.g 11.01-E1)\n\t\tGrade (e.g. 11)\nTry again"},
      {Text::kClassAdded, {}, "Class added successfully."},
      {Text::kRemoveClassPrompt, {}, "Enter the ID of the class you want to remove:"},
      {Text::kClassIDNotInteger, {}, "ID must be an integer. Please try again."},
      {Text::kNoSuchClass, {}, "Class with this ID doesn't exist. Please try to enter a valid ID."},
      {Text::kClassRemoved, {}, "The class was successfully removed."},
      {Text::kStudentNamesPrompt, {}, "Enter each student’s name on a new line:"},
      {Text::kStudentNumberPrompt, {}, "Enter the student’s number you want to delete:"},
      {Text::kStudentsAdded, {}, "Student(s) added successfully!"},
      {Text::kStudentNumberNotInteger,
       {},
       "The student's number should be an integer. Please try again."},
      {Text::kNoSuchStudent, {}, "Student on this number doesn't exist."},
      {Text::kStudentNotRemoved, {}, "An error occured: Student removal wasn't successful. "},
      {Text::kStudentRemoved, {}, "Student removed successfully!"},
      {Text::kTemplatesHeader, {}, "-- Your templates -- \n\n"},
      {Text::kNoTemplates, {}, "\t\tYou don't have templates."},
      {Text::kTemplateLine,
       {{"number", 1}, {"name", "Final test"}, {"id", 12}},
       "\t\t1) Name: Final test - ID: 12\n"},
      {Text::kAddTemplateButton, {}, "Add Template"},
      {Text::kTemplateCard,
       {{"name", "Final test"},
        {"grade", "7"},
        {"quarter", "2"},
        {"exam_type", "CHSB"},
        {"id", 12}},
       "-- Your template -- \n\n\tName: Final test\n\tGrade: 7\n\tQuarter: 2\n\tExam Type: CHSB\n\tID: 12\n\tCriteria:\n"},
      {Text::kCriterionLine, {{"criterion", "Writing 10"}}, "\t\tWriting 10\n"},
      {Text::kUseTemplateButton, {}, "Use Template"},
      {Text::kDeleteTemplateButton, {}, "Delete Template"},
      {Text::kHeaderPrompt,
       {},
       "*Please enter the following template information:\n*Enter each value on a new line, in this exact order:\n\tName\n\tGrade (e.g. 6, 7, 11)\n\tQuarter (e.g. 1, 3)\n\tExam type (e.g. 1-BSB, CHSB, 2-BSB)"},
      {Text::kHeaderPromptAgain,
       {},
       "*Please enter the following template information:\n*Enter each value on a new line, in this exact order:\n\tName\n\tGrade (e.g. 6, 7, 11)\n\tQuarter (e.g. 1, 4)\n\tExam type (e.g. 1-BSB, CHSB, 2-BSB)"},
      {Text::kCriteriaPrompt,
       {},
       "Enter the criteria in the following format, one per line:\n\t<Criteria name> <Points>\n\tFor example:\n\tWriting 10\n\tSpeaking 10\n\tGrammar 5"},
      {Text::kTemplateAdded, {}, "Template Added Successfuly!"},
      {Text::kTemplateDeleted, {}, "Template deleted successfully!"},
      {Text::kTemplateMissing, {}, "Template doesn't exist."},
      {Text::kDeleteConfirmation, {{"id", 12}}, "Do you want to delete the template with ID 12?"},
      {Text::kYes, {}, "Yes"},
      {Text::kNo, {}, "No"},
      {Text::kChooseClassHeader,
       {},
       "-- Enter the class ID you want to use the template with -- \n\n"},
      {Text::kNoClassesToUse, {}, "\t\tYou don't have classes. Go to Classes to add a new class."},
      {Text::kBadClassID, {}, "Please enter a correct class ID. Try again."},
      {Text::kChosenClassMissing,
       {{"id", "05"}},
       "Class with ID 05 doesn't exist. Please enter a valid ID."},
      {Text::kEntryClassMissing, {{"id", "5"}}, "Class with ID 5 doesn't exist."},
      {Text::kNoStudents,
       {{"id", "5"}},
       "There are no students in the class. \nGo to Classes -> Class with ID 5 -> Add Students"},
      {Text::kCriteriaHeader, {}, "\n\tCriteria:\n"},
      {Text::kScoresQuestion,
       {{"name", "Ann"}},
       "\n\nWhat scores do you want to add to the student Ann? (Note that the scores should be entered in the same way as the criteria)"},
      {Text::kBadScores,
       {},
       "❌ Criteria were not added in a correct way. Enter only integer numbers each from a new line. \nHere is the correct form:\n"},
      {Text::kCaption,
       {{"class_name", "7A"},
        {"class_id", 5},
        {"count", 24},
        {"template_name", "Final test"},
        {"template_id", 12}},
       "✅ The file was successfully created.\n\n\tClass name: 7A\n\tClass ID: 5\n\tNumber of students in the class: 24\n\tUsed template name: Final test\n\tUsed template ID: 12"},

  };
  // Keys met so far, to catch a key listed twice. The opposite case is not reported here: an entry
  // of the catalogue with no row in the table passes this test unnoticed.
  std::set<Text> seen;
  for (const auto& c : cases) {
    // The catalogue is indexed by the key's numeric value, so its entries must stand in the order
    // of the Text values; out of order, the trace would name another entry than the one that
    // failed.
    SCOPED_TRACE(std::string(handlers::Catalogue()[static_cast<std::size_t>(c.key)].name));
    EXPECT_TRUE(seen.insert(c.key).second) << "listed twice";
    // Both checks in the loop are EXPECT, not ASSERT, so one changed text does not hide the
    // others: a single run reports every row that differs.
    EXPECT_EQ(handlers::Render(Language::kEnglish, Phrase{c.key, c.args}), c.english);
  }
}

// Works without a table of expected texts: for each pair of language and entry it gives every
// declared argument a recognisable value, renders the phrase and looks for those values in the
// result. A new entry or language is therefore covered as soon as it stands in Catalogue() or
// kLanguages.
TEST(Catalogue, EveryEntryFillsEachOfItsArgumentsInEveryLanguageAndLeavesNoPlaceholder) {
  for (Language language : handlers::kLanguages) {
    for (const auto& entry : handlers::Catalogue()) {
      SCOPED_TRACE(std::string(handlers::LanguageCode(language)) + " " + std::string(entry.name));
      Phrase phrase{entry.key};
      // One value per declared name, in the order of the names. They have to differ from each
      // other, or one value shown in the text would vouch for two arguments; the uniqueness check
      // after the loop holds them to that.
      std::vector<std::string> samples;
      // Values of the "+" arguments, gathered for English alone; for the other languages this
      // stays empty and each sample is searched for.
      std::vector<std::string> english_leaves_out;
      for (const auto& name : ArgNames(entry.args)) {
        // ArgNames has dropped the plus sign, so it is looked up again in the declaration: with
        // "name +count", the search for "+count" succeeds and the one for "+name" does not.
        bool translations_only = entry.args.find("+" + std::string(name)) != std::string_view::npos;
        // A number, so that a word form after it has one to follow.
        samples.push_back(name == "count" ? "25" : "<" + std::string(name) + " sample>");
        // The phrase gets the very string kept in samples, so the rendered text can be searched
        // for it later. A "+" argument is passed in English too; English is merely not required to
        // show it.
        phrase.args.emplace_back(name, samples.back());
        if (translations_only && language == Language::kEnglish) {
          english_leaves_out.push_back(samples.back());
        }
      }
      // The argument names are unique, as the fields of a record are.
      EXPECT_EQ(std::set<std::string>(samples.begin(), samples.end()).size(), samples.size());
      // Rendered once, after the whole loop over the names, since a phrase with an argument still
      // to come would show that argument's placeholder.
      std::string text = handlers::Render(language, phrase);
      if (!LeftOutOnPurpose(language, entry.key)) {
        for (const auto& sample : samples) {
          // Skips what English may leave out. It is not checked that English really leaves it out,
          // so an English text that starts to show such an argument still passes.
          if (std::ranges::find(english_leaves_out, sample) != english_leaves_out.end()) continue;
          EXPECT_NE(text.find(sample), std::string::npos) << sample << " is not shown";
        }
      }
      // Matters most for entries without arguments: for them no sample is searched for, and an
      // empty translation would pass the remaining checks.
      EXPECT_FALSE(text.empty());
      // A text is shown as it is: valid UTF-8, no placeholder or brace left.
      EXPECT_EQ(common::ToValidUtf8(text), text);
      // None of the samples holds a brace, so one found here comes from the catalogue's wording,
      // for instance a placeholder whose name is not among the declared arguments and which
      // therefore stays as "{id}".
      EXPECT_EQ(text.find('{'), std::string::npos) << text;
      EXPECT_EQ(text.find('}'), std::string::npos) << text;
    }
  }
}

// Compares presence in both directions: an emoji of the English text must be in the translation,
// and one the English lacks must not turn up there. How often it stands and where is left open.
TEST(Catalogue, TranslationsKeepTheEmojiOfEachEnglishText) {
  // An emoji that is not in this list is not compared, so a new one used in the catalogue has to
  // be added here to be covered. The search goes by bytes, which means a translation must write
  // the emoji with the same code points.
  const std::string_view emoji[] = {"✅", "❌", "📚", "📐", "❓", "🏡",
                                    "🚫", "⬅️",  "🗂", "🔁", "✏️",  "🌐"};
  // Where a translation says more than the English, it may quote a button the
  // English does not: the criteria listing tells how to type the points once,
  // "🚫 Absent" among it.
  const struct {
    Text key;
    std::string_view emoji;
  } quoted_only_in_translation[] = {{Text::kCriteriaHeader, "🚫"}};
  // English is left out because it is the standard the other two are measured by.
  for (Language language : {Language::kRussian, Language::kKazakh}) {
    for (const auto& entry : handlers::Catalogue()) {
      SCOPED_TRACE(std::string(handlers::LanguageCode(language)) + " " + std::string(entry.name));
      // The wording before arguments are filled in, the same form as entry.english, so no argument
      // value can bring an emoji into one side of the comparison.
      std::string_view words = handlers::Words(language, entry.key);
      for (std::string_view e : emoji) {
        bool in_english = entry.english.find(e) != std::string_view::npos;
        // A listed pair counts as if the English had the emoji. For kCriteriaHeader and "🚫" this
        // turns false into true, so both translations are then required to have it, not just
        // allowed to.
        for (const auto& extra : quoted_only_in_translation) {
          in_english = in_english || (extra.key == entry.key && extra.emoji == e);
        }
        EXPECT_EQ(in_english, words.find(e) != std::string_view::npos) << e;
      }
    }
  }
}

// A text that names a button quotes its label as the button shows it, in every
// language that names it.
TEST(Catalogue, TextsThatNameAButtonQuoteItsLabel) {
  // With in_english false the English text is passed over: kCriteriaHeader must quote the absent
  // button in the translations, and nothing is claimed about its English wording. A text that
  // comes to name another button needs a row here, since the pairs are not found by themselves.
  const struct {
    Text text;
    Text button;
    bool in_english;
  } cases[] = {
      {Text::kEditNotApplied, Text::kPreviousPupilButton, true},
      {Text::kEditNotApplied, Text::kMenuTemplates, true},
      {Text::kEditNotApplied, Text::kAssessmentsButton, true},
      {Text::kSheetNotSent, Text::kResendSheetButton, true},
      {Text::kCorrectPrompt, Text::kAbsentButton, true},
      {Text::kCriteriaHeader, Text::kAbsentButton, false},
      {Text::kHelp, Text::kPreviousPupilButton, true},
      {Text::kHelp, Text::kAbsentButton, true},
      {Text::kHelp, Text::kResendSheetButton, true},
      {Text::kHelp, Text::kAssessmentsButton, true},
      {Text::kHelp, Text::kMenuClasses, true},
      {Text::kHelp, Text::kMenuTemplates, true},
      {Text::kHelp, Text::kMenuMain, true},
      {Text::kHelp, Text::kAddClassButton, true},
      {Text::kHelp, Text::kAddStudentsButton, true},
      {Text::kHelp, Text::kAddTemplateButton, true},
      {Text::kHelp, Text::kEditTemplateButton, true},
      {Text::kHelp, Text::kCopyTemplateButton, true},
      {Text::kHelp, Text::kUseTemplateButton, true},
      {Text::kHelp, Text::kNotesButton, true},
      {Text::kHelp, Text::kRenamePupilButton, true},
      {Text::kHelp, Text::kMovePupilButton, true},
      {Text::kHelp, Text::kRemoveStudentsButton, true},
      {Text::kHelp, Text::kNextGradeButton, true},
      {Text::kHelp, Text::kDeleteClassButton, true},
      {Text::kNoOtherClass, Text::kMenuClasses, true},
      {Text::kNoteWritten, Text::kClearNoteButton, true},
      {Text::kHelpClassFile, Text::kClassFileButton, true},
      {Text::kHelpClassFile, Text::kAddListedButton, true},
      {Text::kHelpClassFile, Text::kCancelListedButton, true},
  };
  for (const auto& c : cases) {
    for (Language language : handlers::kLanguages) {
      if (language == Language::kEnglish && !c.in_english) continue;
      // Text and label are both taken from the same language, so renaming a button in one language
      // fails here until the texts of that language that quote it follow.
      std::string_view text = handlers::Words(language, c.text);
      std::string_view label = handlers::Words(language, c.button);
      SCOPED_TRACE(std::string(handlers::LanguageCode(language)) + " " +
                   std::string(handlers::Catalogue()[static_cast<std::size_t>(c.text)].name) + " " +
                   std::string(label));
      // The quotation marks are part of the search, so the label must stand complete between them:
      // "Add Classes" in quotes would not do for "Add Class". An emoji belongs to the label too;
      // the English kMenuClasses has to appear as "📚 Classes", emoji inside the quotes.
      std::string quoted = language == Language::kEnglish ? "\"" + std::string(label) + "\""
                                                          : "«" + std::string(label) + "»";
      EXPECT_NE(text.find(quoted), std::string_view::npos);
    }
  }
}

// After "из" Russian needs the genitive, so two words are enough here although PluralForm tells
// three cases apart: 2 falls under its second form and 5 under its third, and both read
// "учеников". Just 1, 21 and 101 take "ученика", while 11 and 111 do not.
TEST(Catalogue, ACountTakesTheWordFormOfItsLanguage) {
  const struct {
    Language language;
    std::int64_t count;
    std::string_view form;
  } cases[] = {
      {Language::kRussian, 1, "ученика"},    {Language::kRussian, 21, "ученика"},
      {Language::kRussian, 11, "учеников"},  {Language::kRussian, 2, "учеников"},
      {Language::kRussian, 24, "учеников"},  {Language::kRussian, 12, "учеников"},
      {Language::kRussian, 5, "учеников"},   {Language::kRussian, 0, "учеников"},
      {Language::kRussian, 111, "учеников"}, {Language::kRussian, 101, "ученика"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // The number done is held at 1 while count varies, which shows that the word follows the
    // count: were it chosen by the number done, the row for 11 would read "ученика".
    std::string text =
        handlers::Render(c.language, Phrase{handlers::Text::kAssessmentLineInProgress,
                                            {{"number", 1},
                                             {"class", "7A"},
                                             {"template", "T"},
                                             {"date", "01.02.2026"},
                                             {"done", 1},
                                             {"count", c.count}}});
    EXPECT_EQ(text, "\t\t1) 7A - T - 01.02.2026 - 1 из " + std::to_string(c.count) + " " +
                        std::string(c.form) + "\n");
  }
}

TEST(Catalogue, RussianPluralFormsFollowTheLastDigits) {
  // one = n%10==1 && n%100!=11; few = n%10 in 2..4 && n%100 not in 12..14.
  const struct {
    // The three forms are written as letters for easy reading: a, b and c stand for the indexes 0,
    // 1 and 2 that PluralForm returns.
    std::int64_t n;
    std::string_view form;
  } cases[] = {{1, "a"},   {2, "b"},  {4, "b"},    {5, "c"},   {11, "c"},  {12, "c"},
               {14, "c"},  {21, "a"}, {22, "b"},   {25, "c"},  {111, "c"}, {112, "c"},
               {122, "b"}, {0, "c"},  {1001, "a"}, {1011, "c"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // The letter becomes its index by subtraction, 'c' - 'a' being 2. For 111 the last digit is 1
    // but the last two are 11, so it is c; 122 ends in 2 and its last two digits are 22, so it is
    // b; 0 meets neither rule and is c.
    EXPECT_EQ(handlers::PluralForm(Language::kRussian, c.n), c.form[0] - 'a');
  }
  // English 2 gives index 2, not 1. An index thus means the same kind of form in both languages,
  // and the one for "few" is passed over in English rather than the forms being numbered afresh.
  EXPECT_EQ(handlers::PluralForm(Language::kEnglish, 1), 0u);
  EXPECT_EQ(handlers::PluralForm(Language::kEnglish, 2), 2u);
}

TEST(Catalogue, KazakhKeepsOneWordFormAfterEveryNumeral) {
  // The numbers are those where Russian would change its form, such as 1, 2, 5, 11 and 21, so
  // Russian rules applied to Kazakh by mistake would show up at once.
  for (std::int64_t n : {0, 1, 2, 4, 5, 11, 12, 21, 22, 25, 101, 111, 1000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(handlers::PluralForm(Language::kKazakh, n), 0u);
    std::string text =
        handlers::Render(Language::kKazakh, Phrase{handlers::Text::kAssessmentLineInProgress,
                                                   {{"number", 1},
                                                    {"class", "7A"},
                                                    {"template", "T"},
                                                    {"date", "01.02.2026"},
                                                    {"done", 1},
                                                    {"count", n}}});
    EXPECT_EQ(text, "\t\t1) 7A - T - 01.02.2026 - 1/" + std::to_string(n) + " оқушы\n");
  }
}

TEST(Catalogue, ADayIsWrittenAsTheLanguageWritesDates) {
  // Stored days are year-month-day with hyphens; Russian and Kazakh turn them round and use dots,
  // English keeps them. The rows that stay unchanged in Russian or Kazakh each depart from the
  // stored form: a month of one digit, dots or slashes, a letter among the digits, a time after
  // the day, or nothing at all.
  const struct {
    Language language;
    std::string stored;
    std::string_view shown;
  } cases[] = {
      {Language::kEnglish, "2026-03-14", "2026-03-14"},
      {Language::kRussian, "2026-03-14", "14.03.2026"},
      {Language::kKazakh, "2026-03-14", "14.03.2026"},
      {Language::kRussian, "1999-12-01", "01.12.1999"},
      {Language::kKazakh, "2027-01-09", "09.01.2027"},
      // What is not a day as stored is shown as it is, in every language.
      {Language::kRussian, "2026-3-14", "2026-3-14"},
      {Language::kKazakh, "14.03.2026", "14.03.2026"},
      {Language::kRussian, "2026/03/14", "2026/03/14"},
      {Language::kKazakh, "2026-03-1x", "2026-03-1x"},
      {Language::kRussian, "2026-03-14 10:00", "2026-03-14 10:00"},
      {Language::kKazakh, "", ""},
      {Language::kEnglish, "14.03.2026", "14.03.2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(handlers::LanguageCode(c.language)) + " " + c.stored);
    // The handlers::Day wrapper is what asks for a date in the language's manner. The same
    // characters passed as plain text are left alone, as the check after the loop shows with
    // "2026-03-14" for the template's name.
    EXPECT_EQ(handlers::Render(
                  c.language,
                  Phrase{handlers::Text::kAssessmentButton,
                         {{"class", "7A"}, {"template", "T"}, {"date", handlers::Day{c.stored}}}}),
              "7A - T - " + std::string(c.shown));
  }
  // Words that only look like a day are the teacher's own, shown as typed.
  EXPECT_EQ(handlers::Render(Language::kRussian,
                             Phrase{handlers::Text::kAssessmentButton,
                                    {{"class", "7A"}, {"template", "2026-03-14"}, {"date", "d"}}}),
            "7A - 2026-03-14 - d");
}

TEST(Catalogue, ATextArgumentIsShownInTheSameLanguage) {
  // The status is a catalogue key, not a word. One phrase serves for both languages below, so the
  // key has to be turned into words when the phrase is rendered; resolved while the phrase is
  // built, it could fit one language at most.
  Phrase phrase{handlers::Text::kAssessmentLine,
                {{"number", 1},
                 {"class", "7A"},
                 {"template", "T"},
                 {"date", "d"},
                 {"status", handlers::Text::kComplete}}};
  EXPECT_EQ(handlers::Render(Language::kEnglish, phrase), "\t\t1) 7A - T - d - complete\n");
  EXPECT_NE(handlers::Render(Language::kRussian, phrase)
                .find(std::string(handlers::Words(Language::kRussian, handlers::Text::kComplete))),
            std::string::npos);
  // The check before this one would also pass if the Russian entry itself read "complete"; this
  // one rules that out.
  EXPECT_EQ(handlers::Render(Language::kRussian, phrase).find("complete"), std::string::npos);
}

TEST(Languages, AnAppLanguageCodeMapsToRussianKazakhOrTheDefault) {
  // In the rows that match, the fallback differs from the expected language, so a fallback cannot
  // pass for a match. The match takes "ru" or "kk" in either case, alone or followed by "-" or "_"
  // and more; "rus", "k" and "-ru" do not qualify. "en" is not recognised either: with Russian as
  // the fallback it gives Russian.
  const struct {
    std::string_view code;
    Language fallback;
    Language expected;
  } cases[] = {
      {"ru", Language::kEnglish, Language::kRussian},
      {"ru-RU", Language::kEnglish, Language::kRussian},
      {"RU_ru", Language::kKazakh, Language::kRussian},
      {"kk", Language::kEnglish, Language::kKazakh},
      {"kk-KZ", Language::kRussian, Language::kKazakh},
      {"en", Language::kRussian, Language::kRussian},
      {"en-US", Language::kKazakh, Language::kKazakh},
      {"", Language::kKazakh, Language::kKazakh},
      {"rus", Language::kEnglish, Language::kEnglish},
      {"k", Language::kEnglish, Language::kEnglish},
      {"kz", Language::kEnglish, Language::kEnglish},
      {"-ru", Language::kEnglish, Language::kEnglish},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code));
    EXPECT_EQ(handlers::LanguageOfApp(c.code, c.fallback), c.expected);
  }
  // ParseLanguage is the strict counterpart: it takes the exact lower-case codes, "en" among them,
  // has no fallback, and answers nullopt where LanguageOfApp would still accept "RU" or "ru-RU".
  EXPECT_EQ(handlers::ParseLanguage("kk"), Language::kKazakh);
  EXPECT_EQ(handlers::ParseLanguage("ru"), Language::kRussian);
  EXPECT_EQ(handlers::ParseLanguage("en"), Language::kEnglish);
  EXPECT_EQ(handlers::ParseLanguage("RU"), std::nullopt);
  EXPECT_EQ(handlers::ParseLanguage("ru-RU"), std::nullopt);
  for (Language language : handlers::kLanguages) {
    // Writing a code and reading it back must give the same language, so a language added to
    // kLanguages but unknown to ParseLanguage fails here.
    EXPECT_EQ(handlers::ParseLanguage(handlers::LanguageCode(language)), language);
  }
}

TEST(Catalogue, DoubledBracesStandForBracesAndAMissingArgumentShowsItsPlaceholder) {
  // Braces inside a value are shown as typed and not read as a placeholder, so a class called
  // "{x}" keeps its name.
  EXPECT_EQ(handlers::Render(Language::kEnglish,
                             Phrase{handlers::Text::kManageButton, {{"name", "{x}"}, {"id", 7}}}),
            "Manage {x} - ID: 7");
  // An argument that was not given leaves its placeholder in view instead of a gap. The search for
  // braces in the test over every entry depends on this behaviour.
  EXPECT_EQ(
      handlers::Render(Language::kEnglish, Phrase{handlers::Text::kManageButton, {{"name", "7A"}}}),
      "Manage 7A - ID: {id}");
}

}  // namespace
