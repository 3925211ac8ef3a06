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

// How much a line needs an operator's attention, as syslog numbers it.
enum class Priority {
  kError = 3,    // something failed: a reply, a store, the process itself
  kWarning = 4,  // a failure the program works around (a retry, a fallback)
  kInfo = 6,
};

// When standard error is the journal (systemd's JOURNAL_STREAM names it), a
// warning or an error line starts with its priority as "<4>" or "<3>"
// instead of the date, which the journal keeps anyway; so
// `journalctl -p warning` shows only them. Other lines keep the date.
void SetJournalOutput(bool on);

// Whether fd is the stream journal_stream (JOURNAL_STREAM's "device:inode")
// names; a child's inherited variable names a stream it may no longer write to.
bool IsJournalStream(const char* journal_stream, int fd);

// Replaces the sink; an empty function restores standard error.
void SetLogSink(LogSink sink);

// Registers a secret (the bot token, the database's password) that is
// masked in every line written afterwards, raw or percent-encoded, whoever
// wrote the line: mask stands in its place.
void AddLogSecret(std::string secret, std::string mask = "<token>");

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

void Log(std::string_view text, Priority priority = Priority::kInfo);

template <class... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
  Log(fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void Logf(Priority priority, fmt::format_string<Args...> format, Args&&... args) {
  Log(fmt::format(format, std::forward<Args>(args)...), priority);
}

// Writes the line as an error and ends the process with status 1 (or the one given).
[[noreturn]] void Fatal(std::string_view text, int status = 1);

// The prefix of a line written at the given time; exposed for tests.
std::string LogPrefix(std::time_t when);

}  // namespace common
