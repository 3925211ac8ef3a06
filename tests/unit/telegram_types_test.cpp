/*
 * Checks how Bot API replies become updates, how a document's name is made fit for a multipart
 * upload, and how keyboards are encoded as JSON. ParseUpdatesReply is fed literal replies, from
 * complete ones to broken ones, and its result is either a list of updates or no value. Optional
 * parts of an update stay empty when the reply lacks them, while missing texts become empty
 * strings. The file name and keyboard tests compare whole strings, so even a change of member
 * order or spacing shows.
 */
#include <gtest/gtest.h>

#include "telegram/file_name.h"
#include "telegram/types.h"

namespace {

TEST(UpdateParsing, ReadsTheFieldsTheLoopUses) {
  // The first chat ID is 2^53 + 1, the smallest positive whole number a double cannot hold.
  // Passing it through a double would yield 9007199254740992, so the comparison below shows that
  // IDs are read as integers.
  auto updates = telegram::ParseUpdatesReply(R"({"ok":true,"result":[
    {"update_id":7,"message":{"message_id":3,"chat":{"id":9007199254740993,"type":"private"},"text":"hi"}},
    {"update_id":8,"message":{"message_id":4,"chat":{"id":5},"contact":{"phone_number":"1","user_id":5}}},
    {"update_id":9,"callback_query":{"id":"abc","from":{"id":5},"data":"Return to classes.",
      "message":{"message_id":11,"chat":{"id":5}}}},
    {"update_id":10,"edited_message":{"message_id":3,"chat":{"id":5},"text":"/start"}},
    {"update_id":11,"callback_query":{"id":"x","from":{"id":5},"inline_message_id":"q","data":"d"}},
    {"update_id":12,"message":{"message_id":5,"chat":{"id":5},"document":{"file_id":"BQ1",
      "file_unique_id":"AgAD1","file_name":"7А.csv","mime_type":"text/csv","file_size":321}}},
    {"update_id":13,"message":{"message_id":6,"chat":{"id":5},"document":{"file_id":"BQ2"}}}
  ]})");
  ASSERT_TRUE(updates.has_value());
  // All seven count, including the edited message, which yields an update with neither a message
  // nor a callback query.
  ASSERT_EQ(updates->size(), 7u);
  const auto& u = *updates;
  EXPECT_EQ(u[0].message->chat_id, 9007199254740993);
  EXPECT_EQ(u[0].message->text, "hi");
  EXPECT_EQ(u[0].message->chat_type, "private");
  EXPECT_EQ(u[1].message->chat_type, "");  // absent: not a private chat
  EXPECT_FALSE(u[0].message->contact);
  EXPECT_EQ(u[1].message->contact->user_id, 5);
  EXPECT_EQ(u[1].message->text, "");
  EXPECT_EQ(u[2].callback_query->id, "abc");
  EXPECT_EQ(u[2].callback_query->from_id, 5);
  EXPECT_EQ(u[2].callback_query->message_id, 11);
  EXPECT_FALSE(u[3].message || u[3].callback_query);  // edited messages are not messages
  // A button under an inline message comes with inline_message_id and no message, so there is no
  // message ID to read.
  EXPECT_FALSE(u[4].callback_query->message_id);
  EXPECT_FALSE(u[0].message->document);
  ASSERT_TRUE(u[5].message->document);
  EXPECT_EQ(u[5].message->document->file_id, "BQ1");
  EXPECT_EQ(u[5].message->document->file_name, "7А.csv");
  EXPECT_EQ(u[5].message->document->file_size, 321);
  ASSERT_TRUE(u[6].message->document);
  EXPECT_FALSE(u[6].message->document->file_size);  // Telegram may leave the size out
}

// The two names are joined by one blank, and a lone name stands without a blank on either side. A
// name of the wrong type counts as missing, so the number 7 gives an empty name.
TEST(UpdateParsing, ReadsTheSendersNameFromTheFirstAndLastName) {
  struct {
    const char* from;
    const char* name;
  } cases[] = {
      {R"({"id":5,"first_name":"Айгүл","last_name":"Сәрсенова"})", "Айгүл Сәрсенова"},
      {R"({"id":5,"first_name":"Aigul"})", "Aigul"},
      {R"({"id":5,"last_name":"Sarsenova"})", "Sarsenova"},
      {R"({"id":5,"first_name":7})", ""},
      {R"({"id":5})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    // The same sender is placed in a message and in a callback query, because both carry a from
    // object and must produce the same name.
    auto updates = telegram::ParseUpdatesReply(
        std::string(R"({"ok":true,"result":[{"update_id":1,"message":{"chat":{"id":5},"from":)") +
        c.from + R"(}},{"update_id":2,"callback_query":{"id":"q","data":"d","from":)" + c.from +
        "}}]}");
    ASSERT_TRUE(updates.has_value());
    EXPECT_EQ((*updates)[0].message->sender_name, c.name);
    EXPECT_EQ((*updates)[1].callback_query->sender_name, c.name);
  }
}

// An exception that escapes the parser fails the test, so the bodies need no particular result.
// They cover empty and truncated text, wrong types at each depth, and 1e400, which is beyond the
// range of a double.
TEST(UpdateParsing, OddShapesNeverThrow) {
  for (
      const char* body :
      {"", "null", "[]", "{\"ok\":true}", "{\"result\":{}}", "{\"result\":[1,\"x\",null]}",
       R"({"result":[{"update_id":"7","message":{"chat":[],"text":5,"contact":{"user_id":"x"}}}]})",
       R"({"result":[{"update_id":1e400}]})", "{\"result\":[{\"update_id\":"}) {
    SCOPED_TRACE(body);
    auto updates = telegram::ParseUpdatesReply(body);
    // Refusing the whole reply is as good an outcome as returning updates with the odd parts left
    // out.
    if (!updates) continue;
    for (const auto& update : *updates) {
      if (update.message) {
        // The one body with a message object has a list for its chat, so no ID can be read and it
        // stays 0.
        EXPECT_EQ(update.message->chat_id, 0);
      }
    }
  }
  auto odd = telegram::ParseUpdatesReply(
      R"({"result":[{"update_id":2,"message":{"chat":{"id":5},"contact":{"phone_number":"1"}}}]})");
  ASSERT_TRUE(odd.has_value());
  EXPECT_FALSE((*odd)[0].message->contact->user_id);  // a contact without user_id proves nothing
}

TEST(UpdateParsing, ReadsTheKindOfChatAMessageCameFrom) {
  for (const char* type : {"private", "group", "supergroup", "channel"}) {
    SCOPED_TRACE(type);
    auto updates = telegram::ParseUpdatesReply(
        std::string(
            R"({"ok":true,"result":[{"update_id":1,"message":{"message_id":1,"chat":{"id":-100,"type":")") +
        type + R"("},"text":"📚 Classes"}}]})");
    ASSERT_TRUE(updates.has_value());
    EXPECT_EQ((*updates)[0].message->chat_type, type);
  }
}

TEST(DocumentFileName, KeepsUnicodeAndReplacesWhatAMultipartFileNameCannotCarry) {
  struct {
    // std::string literals are split after some \x escapes because such an escape takes in every
    // hex digit that follows: without the break, the e of "end" would join \x85. U+0085 is two
    // bytes in UTF-8 but becomes one underscore, whereas the invalid byte FF becomes U+FFFD.
    std::string name;
    std::string safe;
  } cases[] = {
      {"7A.xlsx", "7A.xlsx"},
      {"7\"А\\Б/В.xlsx", "7_А_Б_В.xlsx"},
      {"Класс 📚 ёж.xlsx", "Класс 📚 ёж.xlsx"},
      {"a\r\nb\tc\x01\x7F.xlsx", "a__b_c__.xlsx"},
      {"c1\xC2\x85"
       "end",
       "c1_end"},
      {"bad\xFF"
       "byte",
       "bad\xEF\xBF\xBD"
       "byte"},
      {"©\xC2\xA0", "©\xC2\xA0"},  // U+00A9 and U+00A0 are not controls
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(telegram::SafeFileName(c.name), c.safe);
  }
}

TEST(Keyboards, EncodeAsTheBotApiExpects) {
  telegram::InlineKeyboard inline_keyboard = {
      {telegram::InlineButton{"Return back", "Return to the main menu."}}};
  EXPECT_EQ(
      telegram::EncodeMarkup(inline_keyboard),
      R"({"inline_keyboard":[[{"text":"Return back","callback_data":"Return to the main menu."}]]})");
  // The outer braces hold rows and each row holds buttons. request_contact is written only for the
  // button that sets it, while resize_keyboard is written without being asked for here.
  telegram::ReplyKeyboard reply_keyboard{{{telegram::KeyboardButton{"Send Phone Number", true}},
                                          {telegram::KeyboardButton{"📚 Classes"}}}};
  EXPECT_EQ(telegram::EncodeMarkup(reply_keyboard),
            R"({"keyboard":[[{"text":"Send Phone Number","request_contact":true}],)"
            R"([{"text":"📚 Classes"}]],"resize_keyboard":true})");
  // No markup gives an empty string, not an empty JSON object.
  EXPECT_EQ(telegram::EncodeMarkup({}), "");
}

}  // namespace
