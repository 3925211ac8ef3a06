#pragma once

#include <fmt/format.h>

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace common {

// The one process logger. Every line goes to standard error (or to the sink a
// test installs) as "YYYY/MM/DD HH:MM:SS <text>\n" in local time. Writers on
// any thread are serialised by one mutex.
using LogSink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty function restores standard error.
void SetLogSink(LogSink sink);

// Registers a secret (the bot token) that is masked in every line written
// afterwards, raw or percent-encoded, whoever wrote the line.
void AddLogSecret(std::string secret);

// Masks every registered secret in text; used for texts leaving the process
// by other roads than the log (user replies that quote an error).
std::string MaskSecrets(std::string text);

// Replaces personal data in a line: the value of every "phone_number" field
// with <phone> (in JSON, also JSON quoted inside a JSON string, and in the
// key:value form of logged request parameters), every contact's "vcard" with
// <vcard>, and a message "text" that reads as a phone number (only digits,
// blanks and + - ( ) ., 7 to 15 digits) with <phone>. A contact a teacher
// shares, or a number typed instead, arrives in the raw replies the debug log
// writes, and a phone number is personal data the log must not keep. Log
// applies it to every line; exposed for tests.
std::string MaskPersonalData(std::string text);

void Log(std::string_view text);

template <class... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
  Log(fmt::format(format, std::forward<Args>(args)...));
}

// A line's format with one "{}" for an error's text, checked when compiled;
// for code that is handed the format of its failure line.
using ErrorFormat = fmt::format_string<std::string_view>;

inline void LogError(ErrorFormat format, std::string_view error_text) {
  Log(fmt::vformat(fmt::string_view(format), fmt::make_format_args(error_text)));
}

// Writes the line and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view text);

// The prefix of a line written at the given time; exposed for tests.
std::string LogPrefix(std::time_t when);

}  // namespace common
