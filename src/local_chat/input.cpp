/*
 * Splits a descriptor's bytes into entries and turns a typed line into a Command. Next() takes
 * physical lines from RawLine(), joins continuations and, when pastes are joined, asks
 * MoreWaiting() whether another line belongs to the same entry. The reader keeps buffer_ and eof_
 * between calls and may read past the line it returns, so one LineReader has to serve a descriptor
 * for its whole use. ParseCommand() keeps no state and falls back to text when a command form does
 * not match in full.
 */
#include "local_chat/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.h"

namespace local_chat {
namespace {

// Lines of a paste arrive within a few milliseconds of each other; a person
// typing takes far longer between two Enters.
constexpr int kPasteGapMs = 40;

// Accepts 1 to 10000, checked before the cast so the value fits an int. A leading "+" is refused,
// so ":+1" goes out as text instead of pressing button 1.
std::optional<int> SmallNumber(std::string_view text) {
  auto value = common::ParseInt64(text);
  if (!value || *value < 1 || *value > 10000 || text.front() == '+') return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace

Command ParseCommand(const std::string& line) {
  using Kind = Command::Kind;
  auto trimmed = std::string(common::TrimSpace(line));
  if (trimmed.empty()) return {};
  if (trimmed == "quit" || trimmed == "exit" || trimmed == ":quit" || trimmed == ":q" ||
      trimmed == ":exit") {
    return {Kind::kQuit, {}, 0, 0};
  }
  if (trimmed == "help" || trimmed == ":help" || trimmed == ":h" || trimmed == ":?") {
    return {Kind::kHelp, {}, 0, 0};
  }
  // Tests the untrimmed line, so spaces after ":say " are kept, while a blank before ":say" makes
  // the whole line ordinary text.
  if (line.rfind(":say ", 0) == 0) return {Kind::kText, line.substr(5), 0, 0};
  if (trimmed == ":contact") return {Kind::kContact, {}, 0, 0};
  if (trimmed == ":contact other") return {Kind::kOtherContact, {}, 0, 0};
  if (trimmed == ":photo") return {Kind::kPhoto, {}, 0, 0};
  if (trimmed.rfind(":file ", 0) == 0) {
    auto path = std::string(common::TrimSpace(std::string_view(trimmed).substr(6)));
    if (!path.empty()) return {Kind::kFile, path, 0, 0};
  }
  if (trimmed.rfind(":k ", 0) == 0) {
    if (auto n = SmallNumber(common::TrimSpace(trimmed.substr(3)))) {
      return {Kind::kPressKeyboard, {}, *n, 0};
    }
  }
  if (trimmed.size() > 1 && trimmed[0] == ':') {
    auto rest = std::string_view(trimmed).substr(1);
    // ":3" presses button 3 of the latest message, ":12.3" button 3 of message 12. ":.5" and ":5."
    // lack one side of the dot and stay text.
    auto dot = rest.find('.');
    if (dot == std::string_view::npos) {
      if (auto n = SmallNumber(rest)) return {Kind::kPressInline, {}, *n, 0};
    } else if (dot > 0 && dot + 1 < rest.size()) {
      auto message = common::ParseInt64(rest.substr(0, dot));
      auto n = SmallNumber(rest.substr(dot + 1));
      if (message && *message > 0 && n) return {Kind::kPressInline, {}, *n, *message};
    }
  }
  return {Kind::kText, line, 0, 0};
}

std::optional<std::string> LineReader::RawLine() {
  for (;;) {
    auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      auto line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // A last line without a line break is still returned, once; the cleared buffer then makes the
    // next call report the end.
    if (eof_) {
      if (buffer_.empty()) return std::nullopt;
      auto line = std::move(buffer_);
      buffer_.clear();
      return line;
    }
    char chunk[4096];
    auto n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A read error other than EINTR ends the input just as end of file does.
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// True may also mean that only the end of input is waiting; Next() copes, as RawLine() then gives
// nothing and the loop stops.
bool LineReader::MoreWaiting() {
  if (buffer_.find('\n') != std::string::npos) return true;
  if (eof_) return !buffer_.empty();
  pollfd waiting{fd_, POLLIN, 0};
  return ::poll(&waiting, 1, kPasteGapMs) > 0;
}

std::optional<std::vector<std::string>> LineReader::Next() {
  std::vector<std::string> lines;
  for (;;) {
    auto line = RawLine();
    if (!line) break;
    // "\" at the end continues the line.
    while (!line->empty() && line->back() == '\\') {
      // The backslash itself becomes the line break: "a\" followed by "b" gives two lines, "a" and
      // "b", in one string. If the input ends here, the break stays at the end.
      line->back() = '\n';
      auto next = RawLine();
      if (!next) break;
      *line += *next;
    }
    lines.push_back(std::move(*line));
    if (!join_pastes_ || !MoreWaiting()) break;
  }
  if (lines.empty()) return std::nullopt;
  return lines;
}

}  // namespace local_chat
