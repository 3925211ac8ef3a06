#include "handlers/menu.h"

#include <gtest/gtest.h>

namespace {

TEST(Keyboards, EncodeAsTheBotApiExpects) {
  EXPECT_EQ(
      telegram::EncodeMarkup(handlers::CancelKeyboard),
      R"({"inline_keyboard":[[{"text":"Return back","callback_data":"Return to the main menu."}]]})");
  EXPECT_EQ(
      telegram::EncodeMarkup(handlers::PhoneRequestKeyboard()),
      R"({"keyboard":[[{"text":"Send Phone Number","request_contact":true}]],"resize_keyboard":true})");
  EXPECT_EQ(
      telegram::EncodeMarkup(handlers::MainMenuKeyboard()),
      R"({"keyboard":[[{"text":"📚 Classes"}],[{"text":"📐 Templates"}],[{"text":"❓ Help"}],)"
      R"([{"text":"🏡 Main Menu"}]],"resize_keyboard":true})");
  EXPECT_EQ(telegram::EncodeMarkup({}), "");
}

TEST(Texts, MainMenuWordsAreExact) {
  EXPECT_EQ(handlers::kMenuMain.size(), 14u);
  EXPECT_EQ(handlers::kMenuClasses.size(), 12u);
  EXPECT_EQ(handlers::kMenuTemplates.size(), 14u);
  EXPECT_TRUE(handlers::kMainMenuText.starts_with("*Main Menu \n\n"));
}

}  // namespace
