/*
 * Builds the error replies of the emulated Bot API, each a code with a description. Most go
 * through BadRequest, which sets code 400 and the shared prefix; Unauthorized, NotFound and
 * Conflict carry codes and full texts of their own. The functions only make the value: whoever
 * handles the call decides when to return it.
 */
#pragma once

#include <string>

// The refusals of the Bot API, with Telegram's codes and descriptions, which
// clients show to people and sometimes match on.
namespace emulator {

// The builders fill this by position, code first and then description.
struct ApiError {
  int code = 400;
  std::string description;
};

namespace errors {

inline ApiError Unauthorized() { return {401, "Unauthorized"}; }
inline ApiError NotFound() { return {404, "Not Found"}; }
// The answer for two getUpdates requests that compete for the same bot.
inline ApiError Conflict() {
  return {409,
          "Conflict: terminated by other getUpdates request; make sure that only one bot instance "
          "is running"};
}
// Adds the prefix, so callers pass only what follows it: "chat not found" becomes "Bad Request:
// chat not found".
inline ApiError BadRequest(std::string what) { return {400, "Bad Request: " + std::move(what)}; }

inline ApiError ChatIdEmpty() { return BadRequest("chat_id is empty"); }
inline ApiError ChatNotFound() { return BadRequest("chat not found"); }
inline ApiError TextEmpty() { return BadRequest("message text is empty"); }
inline ApiError TextTooLong() { return BadRequest("message is too long"); }
// The field's name opens the sentence: for "text" the description is "Bad Request: text must be
// encoded in UTF-8".
inline ApiError NotUtf8(const std::string& field) {
  return BadRequest(field + " must be encoded in UTF-8");
}
inline ApiError CaptionTooLong() { return BadRequest("message caption is too long"); }
inline ApiError BadParseMode() { return BadRequest("unsupported parse_mode"); }
inline ApiError MessageIdMissing() { return BadRequest("message identifier is not specified"); }
inline ApiError WrongChatAction() { return BadRequest("wrong parameter action in request"); }
inline ApiError MessageToDeleteNotFound() { return BadRequest("message to delete not found"); }
inline ApiError BadMarkup() { return BadRequest("can't parse reply keyboard markup JSON object"); }
inline ApiError TextButtonInInlineKeyboard() {
  return BadRequest(
      "can't parse inline keyboard button: Text buttons are unallowed in the inline keyboard");
}
// The capitals are part of the reply, which reads "Bad Request: BUTTON_DATA_INVALID";
// AnswerTooLong has the same form.
inline ApiError ButtonDataInvalid() { return BadRequest("BUTTON_DATA_INVALID"); }
inline ApiError MarkupTooLong() { return BadRequest("reply markup is too long"); }
inline ApiError QueryInvalid() {
  return BadRequest("query is too old and response timeout expired or query ID is invalid");
}
inline ApiError AnswerTooLong() { return BadRequest("MESSAGE_TOO_LONG"); }
inline ApiError NoDocument() { return BadRequest("there is no document in the request"); }
inline ApiError EmptyFile() { return BadRequest("file must be non-empty"); }
inline ApiError BadFileId() {
  return BadRequest("wrong remote file identifier specified: Wrong string length");
}
// getFile of an identifier no file has, and of a file over kMaxDownloadBytes.
inline ApiError InvalidFileId() { return BadRequest("invalid file_id"); }
inline ApiError FileTooBig() { return BadRequest("file is too big"); }

}  // namespace errors
}  // namespace emulator
