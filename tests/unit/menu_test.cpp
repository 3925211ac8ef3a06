// Registration, the main menu and the menu's steps, without a database or a chat.

#include "handlers/menu.h"

#include <gtest/gtest.h>

#include "db/users.h"
#include "handlers/screen.h"
#include "unit/step_table.h"

namespace {

using handlers::Language;
using handlers::Request;
using rendered::Deleted;
using rendered::kNotLogged;
using rendered::Sent;
using rendered::Shown;

constexpr std::int64_t kUser = 5'000'000'001;  // needs more than 32 bits

constexpr char kMainMenuText[] =
    "*Main Menu \n\n- Choose one of the options -\n\t\t1) Classes - to see your classes\n\t\t2) "
    "Templates - to see Excel templates\n\t\t3) Help - to see instructions.";
const telegram::ReplyKeyboard kMainMenuKeys = {
    {{{"📚 Classes"}}, {{"📐 Templates"}}, {{"❓ Help"}}, {{"🏡 Main Menu"}}}};

TEST(Keyboards, EncodeAsTheBotApiExpects) {
  EXPECT_EQ(
      telegram::EncodeMarkup(
          handlers::RenderKeyboard(Language::kEnglish, handlers::CancelKeyboard())),
      R"({"inline_keyboard":[[{"text":"Return back","callback_data":"Return to the main menu."}]]})");
  auto keys = [](handlers::ReplyKeys keys) {
    return telegram::EncodeMarkup(
        handlers::RenderReply(Language::kEnglish, handlers::Reply{{}, std::move(keys)}).markup);
  };
  EXPECT_EQ(
      keys(handlers::PhoneRequestKeyboard()),
      R"({"keyboard":[[{"text":"Send Phone Number","request_contact":true}]],"resize_keyboard":true})");
  EXPECT_EQ(
      keys(handlers::MainMenuKeyboard()),
      R"({"keyboard":[[{"text":"📚 Classes"}],[{"text":"📐 Templates"}],[{"text":"❓ Help"}],)"
      R"([{"text":"🏡 Main Menu"}]],"resize_keyboard":true})");
  EXPECT_EQ(telegram::EncodeMarkup({}), "");
}

// A message from someone without a row, with the contact they shared.
Request Stranger(std::string text, std::optional<std::int64_t> contact_of = std::nullopt,
                 bool has_contact = true) {
  Request request = rendered::Unregistered(rendered::Asking(kUser, std::move(text)));
  request.has_contact = has_contact;
  request.contact_user_id = contact_of;
  return request;
}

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
      {"someone else's contact gets nothing", Stranger("", kUser + 1), {}},
      {"a contact without an account gets nothing", Stranger(""), {}},
      {"anything else, /start included, asks for the contact",
       Stranger("/start", std::nullopt, /*has_contact=*/false),
       {.actions = {Sent{"Please share your phone number to register to the bot.",
                         telegram::ReplyKeyboard{{{{"Send Phone Number", true}}}},
                         "An error occured: {}",
                         {Sent{"Something went wrong. Please try again.", {}, kNotLogged}}}}}},
  };
  auto pool = rendered::Unconnected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(handlers::Unregistered(c.request, *pool), c.want);
  }
}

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
        .actions = {Shown{"classes", "An error occured in Classes Query Method: {}"}},
        .write_failure_log = kNotLogged}},
      {"the template list, with a reply of its own when it fails",
       handlers::ShowTemplates,
       {.stage = "main",
        .actions = {Shown{
            "templates",
            "{}",
            {Sent{"Something went wrong. Please try again later. ", {}, kNotLogged}}}},
        .write_failure_log = kNotLogged}},
      {"the help under the main menu's keys",
       handlers::ShowHelp,
       {.stage = "main",
        .actions = {Sent{std::string(handlers::English(handlers::Text::kHelp)), kMainMenuKeys}}}},
      {"Return back: the menu first, then the pressed message goes",
       handlers::ReturnToMainMenu,
       {.stage = "main",
        .actions = {Sent{kMainMenuText, kMainMenuKeys},
                    Deleted{"An error occured while deleting a message: {}"}},
        .write_failure_log = kNotLogged}},
  };
  auto pool = rendered::Unconnected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(c.step(rendered::Asking(kUser, "anything", "add_template"), *pool),
                            c.want);
  }
}

}  // namespace
