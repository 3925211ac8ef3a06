// Registration, the main menu and the menu's steps, without a database or a chat.

#include "handlers/menu.h"

#include <gtest/gtest.h>

#include "db/users.h"
#include "handlers/class_dialogues.h"
#include "handlers/class_edits.h"
#include "handlers/language_steps.h"
#include "handlers/screen.h"
#include "handlers/template_dialogues.h"
#include "support/step_table.h"
#include "support/texts.h"

namespace {

using handlers::Language;
using handlers::Request;
using handlers::Text;
using rendered::Deleted;
using rendered::Format;
using rendered::kNotLogged;
using rendered::Sent;
using rendered::Shown;
using testsupport::InEnglish;

constexpr std::int64_t kUser = 5'000'000'001;  // needs more than 32 bits

// The part of the menu's text that is the same for everyone; a head teacher's menu adds
// kMainMenuSchool after it.
const std::string kMainMenuText = InEnglish(Text::kMainMenu);
// One button to a row, from top to bottom. The labels are typed out rather than taken from the
// texts, so a changed label has to be changed here as well.
const telegram::ReplyKeyboard kMainMenuKeys = {
    {{{"📚 Classes"}}, {{"📐 Templates"}}, {{"❓ Help"}}, {{"🏡 Main Menu"}}}};

// Whole JSON strings are compared, so the order of fields and the absence of blanks matter as much
// as the content. A reply key carries just its label, and the phone key adds request_contact,
// while an inline button carries callback_data.
TEST(Keyboards, EncodeAsTheBotApiExpects) {
  EXPECT_EQ(
      telegram::EncodeMarkup(
          handlers::RenderKeyboard(Language::kEnglish, handlers::CancelKeyboard())),
      R"({"inline_keyboard":[[{"text":"Return back","callback_data":"Return to the main menu."}]]})");
  // Reply keys become markup through RenderReply, which takes a whole Reply; the text is left
  // empty and only the markup is kept.
  auto keys = [](handlers::ReplyKeys keys) {
    return telegram::EncodeMarkup(
        handlers::RenderReply(Language::kEnglish, handlers::Reply{{}, std::move(keys)}).markup);
  };
  EXPECT_EQ(
      keys(handlers::PhoneRequestKeyboard()),
      R"({"keyboard":[[{"text":"Send Phone Number","request_contact":true}]],"resize_keyboard":true})");
  // A Request made by default is an ordinary teacher's and gets four rows; the fifth appears only
  // once head_teacher is set, as below.
  Request teacher;
  EXPECT_EQ(
      keys(handlers::MainMenuKeyboard(teacher)),
      R"({"keyboard":[[{"text":"📚 Classes"}],[{"text":"📐 Templates"}],[{"text":"❓ Help"}],)"
      R"([{"text":"🏡 Main Menu"}]],"resize_keyboard":true})");
  Request head_teacher;
  head_teacher.head_teacher = true;
  EXPECT_EQ(
      keys(handlers::MainMenuKeyboard(head_teacher)),
      R"({"keyboard":[[{"text":"📚 Classes"}],[{"text":"📐 Templates"}],[{"text":"❓ Help"}],)"
      R"([{"text":"🏡 Main Menu"}],[{"text":"🏫 School"}]],"resize_keyboard":true})");
  // No markup at all encodes as an empty string, not as an empty JSON object.
  EXPECT_EQ(telegram::EncodeMarkup({}), "");
}

// A message from someone without a row, with the contact they shared.
Request Stranger(std::string text, std::optional<std::int64_t> contact_of = std::nullopt,
                 bool has_contact = true) {
  // The contact and its account are set separately because a contact can come without one:
  // Stranger("") has has_contact true and no contact_user_id, which must not pass for the sender's
  // own.
  Request request = rendered::Unregistered(rendered::Asking(kUser, std::move(text)));
  request.has_contact = has_contact;
  request.contact_user_id = contact_of;
  return request;
}

// A contact is the sender's own when its user ID equals the sender's, so both kUser + 1 and a
// missing ID want an empty outcome, with no write and no reply. In the cases that register,
// if_write_failed repeats the menu, so the person gets it either way.
TEST(UnregisteredTest, RegistersOnlyWhoSharesTheirOwnContactAndAsksEveryoneElseForIt) {
  struct Case {
    const char* what;
    Request request;
    rendered::Outcome want;
  } cases[] = {
      {"the own contact: registered, and the menu goes out even if the row is not stored",
       Stranger("", kUser),
       {.writes = {db::InsertUser(kUser, "en")},
        .actions = {Sent{kMainMenuText, kMainMenuKeys}},
        .if_write_failed = {{Sent{kMainMenuText, kMainMenuKeys}}}}},
      {"a NUL in the profile's name is left out, since the store would end the name there",
       [] {
         // The length is given because a plain C string would end at the NUL: 5 letters, the NUL
         // and the 10 characters of " Sarsenova" make 16. The wanted name keeps the blank that
         // followed the NUL.
         Request request = Stranger("", kUser);
         request.name = std::string("Aigul\0 Sarsenova", 16);
         return request;
       }(),
       {.writes = {db::InsertUser(kUser, "en", "Aigul Sarsenova")},
        .actions = {Sent{kMainMenuText, kMainMenuKeys}},
        .if_write_failed = {{Sent{kMainMenuText, kMainMenuKeys}}}}},
      {"someone else's contact gets nothing", Stranger("", kUser + 1), {}},
      {"a contact without an account gets nothing", Stranger(""), {}},
      {"anything else, /start included, asks for the contact",
       Stranger("/start", std::nullopt, /*has_contact=*/false),
       {.actions = {Sent{InEnglish(Text::kPhoneRequest),
                         telegram::ReplyKeyboard{{{{InEnglish(Text::kSendPhoneNumber), true}}}},
                         Format(handlers::kContactRequestSendFailed),
                         {Sent{InEnglish(Text::kSomethingWentWrong), {}, kNotLogged}}}}}},
  };
  auto pool = rendered::Unconnected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(handlers::Unregistered(c.request, *pool), c.want);
  }
}

// Each case starts in the "add_template" stage and wants "main", which shows that an unfinished
// dialogue is left behind. A Sent entry fixes the text and keys in full, while a Shown entry names
// the screen and what follows when showing it fails.
TEST(MenuStepsTest, LeaveAnyDialogueForTheScreenAsked) {
  struct Case {
    const char* what;
    handlers::Step step;
    rendered::Outcome want;
  } cases[] = {
      {"the main menu, nothing logged",
       handlers::ShowMainMenu,
       {.stage = "main",
        .actions = {Sent{kMainMenuText, kMainMenuKeys, kNotLogged}},
        .write_failure_log = kNotLogged}},
      {"the class list",
       handlers::ShowClasses,
       {.stage = "main",
        .actions = {Shown{"classes", Format(handlers::kClassesFailed)}},
        .write_failure_log = kNotLogged}},
      {"the template list, with a reply of its own when it fails",
       handlers::ShowTemplates,
       {.stage = "main",
        .actions = {Shown{
            "templates", "{}", {Sent{InEnglish(Text::kTryAgainLaterBlank), {}, kNotLogged}}}},
        .write_failure_log = kNotLogged}},
      {"the help under the main menu's keys, with the teacher's own Telegram ID",
       handlers::ShowHelp,
       {.stage = "main",
        .actions = {Sent{std::string(handlers::English(handlers::Text::kHelp)) +
                             InEnglish(Text::kHelpClassFile) +
                             InEnglish(Text::kYourTelegramId, {{"id", kUser}}),
                         kMainMenuKeys}}}},
      {"Return back: the menu first, then the pressed message goes",
       handlers::ReturnToMainMenu,
       {.stage = "main",
        .actions = {Sent{kMainMenuText, kMainMenuKeys}, Deleted{Format(handlers::kDeleteFailed)}},
        .write_failure_log = kNotLogged}},
  };
  auto pool = rendered::Unconnected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The step is called directly, so the text "anything" plays no part in choosing it; only the
    // step differs from case to case.
    rendered::ExpectOutcome(c.step(rendered::Asking(kUser, "anything", "add_template"), *pool),
                            c.want);
  }
}

// An edit in a dialogue is not taken as its answer: the teacher is told to
// send the text again as a new message, and the dialogue waits as it was.
TEST(EditedInDialogueTest, SaysAnEditIsNotReadAndChangesNothing) {
  auto pool = rendered::Unconnected();
  // The text is an answer the "add_class" dialogue would take if it came as a new message, so the
  // refusal can only come from the edited flag. The wanted outcome names no stage and no writes.
  Request edit = rendered::Asking(kUser, "7A\n7", "add_class");
  edit.edited = true;
  rendered::ExpectOutcome(handlers::EditedInDialogue(edit, *pool),
                          {.actions = {Sent{InEnglish(Text::kEditNotRead)}}});
}

// A head teacher's menu has "🏫 School" under the four rows, and the help
// tells of the summary; the menu's text stays the same.
TEST(MenuStepsTest, AHeadTeacherSeesTheSchoolRowAndItsHelp) {
  const telegram::ReplyKeyboard head_keys = {
      {{{"📚 Classes"}}, {{"📐 Templates"}}, {{"❓ Help"}}, {{"🏡 Main Menu"}}, {{"🏫 School"}}}};
  // The menu's text names the fifth row too.
  const std::string head_menu =
      kMainMenuText + std::string(handlers::English(Text::kMainMenuSchool));
  // The same request as in the table of MenuStepsTest above, except for head_teacher, so a
  // difference in the outcome comes from that flag alone.
  Request head_teacher = rendered::Asking(kUser, "anything", "add_template");
  head_teacher.head_teacher = true;
  auto pool = rendered::Unconnected();
  rendered::ExpectOutcome(handlers::ShowMainMenu(head_teacher, *pool),
                          {.stage = "main",
                           .actions = {Sent{head_menu, head_keys, kNotLogged}},
                           .write_failure_log = kNotLogged});
  // The order of the pieces matters, since they are sent as one text: the school's help stands
  // after the class file's and before the Telegram ID, which stays last.
  rendered::ExpectOutcome(
      handlers::ShowHelp(head_teacher, *pool),
      {.stage = "main",
       .actions = {Sent{std::string(handlers::English(Text::kHelp)) +
                            InEnglish(Text::kHelpClassFile) + InEnglish(Text::kHelpSchool) +
                            InEnglish(Text::kYourTelegramId, {{"id", kUser}}),
                        head_keys}}});
  // Someone without a row can be a head teacher too, so the very first menu must already have the
  // fifth row, whether or not the insert succeeds.
  Request stranger = rendered::Unregistered(rendered::Asking(kUser, ""));
  stranger.head_teacher = true;
  stranger.has_contact = true;
  stranger.contact_user_id = kUser;
  stranger.name = "Aigul Sarsenova";
  rendered::ExpectOutcome(handlers::Unregistered(stranger, *pool),
                          {.writes = {db::InsertUser(kUser, "en", "Aigul Sarsenova")},
                           .actions = {Sent{head_menu, head_keys}},
                           .if_write_failed = {{Sent{head_menu, head_keys}}}});
}

// After a change of language the awaited prompt comes again: the very reply
// the dialogue asked with, so the two cannot drift apart.
TEST(PromptAgainTest, AsksTheAwaitedPromptAsTheDialogueAskedIt) {
  auto pool = rendered::Unconnected();
  // Runs a prompt's step as a press of its button would, with the button's data as the text and
  // the stage at "main". The outcome then holds both the prompt and the stage in which its answer
  // is awaited.
  auto pressed = [&](handlers::Step step, const char* data) {
    return step(rendered::Asking(kUser, data, "main"), *pool);
  };
  struct Case {
    const char* what;
    handlers::Outcome asked;  // its stage is the one the prompt awaits in
  } cases[] = {
      {"a class's details", pressed(handlers::AddClassPrompt, "Add Class Callback")},
      {"the class to remove", pressed(handlers::RemoveClassPrompt, "Remove Class Callback")},
      {"the students' names", pressed(handlers::AddStudentsPrompt, "Add Students to class 012")},
      {"a student's number",
       pressed(handlers::RemoveStudentsPrompt, "Remove Students from class 12")},
      {"a pupil's number and new name",
       pressed(handlers::RenamePupilPrompt, "Rename pupil in class 12")},
      {"the number of a pupil to move",
       pressed(handlers::MovePupilPrompt, "Move pupil from class 12")},
      {"a template's header", pressed(handlers::AddTemplatePrompt, "Add Template Callback")},
      {"the criteria, as a malformed list asks again",
       []() {
         // The NUL makes the list malformed, and the length of 11 (7 letters, the NUL, then " 10")
         // keeps it from ending the string. The loop below asks again in asked.stage, so the stage
         // the answer was given in is put there by hand.
         auto asked = handlers::DecideTemplateCriteria(
             rendered::Asking(kUser, std::string("Writing\0 10", 11), "addTemplateCriteria_12"),
             {});
         asked.stage = "addTemplateCriteria_12";
         return asked;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed ASSERT ends the whole test, not just this case; here and below it guards a value
    // that is dereferenced next.
    ASSERT_TRUE(c.asked.stage.has_value());
    // The first Send among the actions is taken as the prompt; get_if gives null for an action of
    // another kind. The pointer leads into c.asked, which must outlive it.
    const handlers::Send* prompt = nullptr;
    for (const auto& action : c.asked.actions) {
      if (!prompt) prompt = std::get_if<handlers::Send>(&action);
    }
    ASSERT_NE(prompt, nullptr);
    // The user and the text are the same in each case, so the stage alone tells PromptAgain which
    // prompt is awaited.
    auto again =
        handlers::PromptAgain(rendered::Asking(kUser, "Language kk", *c.asked.stage), *pool);
    // Nothing may go out besides the prompt itself.
    ASSERT_EQ(again.size(), 1u);
    const auto* sent = std::get_if<handlers::Send>(&again.front());
    ASSERT_NE(sent, nullptr);
    // Both sides are compared as rendered, text and markup, which is what the teacher sees; other
    // parts of the Send are not compared.
    EXPECT_EQ(rendered::Render(*sent).text, rendered::Render(*prompt).text);
    EXPECT_EQ(rendered::Render(*sent).markup, rendered::Render(*prompt).markup);
  }
}

}  // namespace
