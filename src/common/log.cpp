#include "common/log.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

namespace common {
namespace {

struct LoggerState {
  std::mutex mutex;
  LogSink sink;
  // Each secret and its percent-encoded form, with what stands in its place.
  std::vector<std::pair<std::string, std::string>> secrets;
  // The prefix of the last second that wrote a line: a busy bot writes many
  // lines a second, and the calendar conversion is the dearest part of one.
  std::time_t prefix_second = -1;
  std::string prefix;
  bool journal = false;
};

LoggerState& State() {
  static LoggerState* state = new LoggerState();  // never destroyed: logging may run at exit
  return *state;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string MaskLocked(std::string text,
                       const std::vector<std::pair<std::string, std::string>>& secrets) {
  for (const auto& [secret, mask] : secrets) {
    if (secret.empty()) continue;
    for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos)) {
      text.replace(pos, secret.size(), mask);
      pos += mask.size();
    }
  }
  return text;
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the value starting at from, or npos when none starts there.
std::size_t JsonValueEnd(std::string_view text, std::size_t from, std::string_view quote) {
  if (text.substr(from).starts_with(quote)) {
    for (std::size_t i = from + quote.size(); i < text.size();) {
      if (text.substr(i).starts_with(quote)) return i + quote.size();
      i += quote.size() == 1 && text[i] == '\\' ? 2 : 1;
    }
    return text.size();  // a value cut short: masked to the end
  }
  std::size_t end = from;
  while (end < text.size() &&
         std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos) {
    ++end;
  }
  return end == from ? std::string_view::npos : end;
}

// Whether a text a person typed reads as a phone number: nothing but digits
// and the marks people write them with, and as many digits as one has.
bool LooksLikePhoneNumber(std::string_view value) {
  int digits = 0;
  for (char c : value) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (std::string_view("+-() .").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digits >= 7 && digits <= 15;
}

// A field whose value is personal data, and the mark that replaces it.
struct PersonalField {
  std::string_view key;
  std::string_view mask;
  bool (*personal)(std::string_view value);  // nullptr: every value is
  bool in_parameters;  // also in the key:value form of logged request parameters
};

constexpr PersonalField kPersonalFields[] = {
    {"phone_number", "<phone>", nullptr, true},
    {"vcard", "<vcard>", nullptr, false},
    {"text", "<phone>", LooksLikePhoneNumber, false},
};

std::string MaskField(std::string text, const PersonalField& field) {
  const std::string_view key = field.key;
  for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos)) {
    std::string_view view = text;
    std::size_t after = pos + key.size();
    // The quote around the key is the quote around its value: " in JSON, \"
    // in JSON carried inside a JSON string.
    std::string_view quote;
    if (pos >= 2 && view.substr(pos - 2, 2) == "\\\"" && view.substr(after).starts_with("\\\"")) {
      quote = "\\\"";
    } else if (pos >= 1 && view[pos - 1] == '"' && view.substr(after).starts_with("\"")) {
      quote = "\"";
    }
    std::size_t start = std::string::npos;
    std::size_t end = std::string::npos;
    if (!quote.empty()) {
      std::size_t i = after + quote.size();
      while (i < view.size() && IsJsonSpace(view[i])) ++i;
      if (i < view.size() && view[i] == ':') {
        ++i;
        while (i < view.size() && IsJsonSpace(view[i])) ++i;
        start = i;
        end = JsonValueEnd(view, i, quote);
      }
    } else if (field.in_parameters && (pos == 0 || view[pos - 1] == ' ' || view[pos - 1] == '[') &&
               view.substr(after).starts_with(":")) {
      start = after + 1;
      end = view.find_first_of(" ]", start);
      if (end == std::string_view::npos) end = view.size();
    }
    if (start == std::string::npos || end == std::string::npos) {
      pos = after;
      continue;
    }
    if (field.personal) {
      std::string_view value = view.substr(start, end - start);
      if (!quote.empty() && value.starts_with(quote)) value.remove_prefix(quote.size());
      if (!quote.empty() && value.ends_with(quote)) value.remove_suffix(quote.size());
      if (!field.personal(value)) {
        pos = end;
        continue;
      }
    }
    std::string mask = quote.empty()
                           ? std::string(field.mask)
                           : std::string(quote) + std::string(field.mask) + std::string(quote);
    text.replace(start, end - start, mask);
    pos = start + mask.size();
  }
  return text;
}

}  // namespace

std::string MaskPersonalData(std::string text) {
  for (const auto& field : kPersonalFields) text = MaskField(std::move(text), field);
  return text;
}

void SetLogSink(LogSink sink) {
  std::lock_guard lock(State().mutex);
  State().sink = std::move(sink);
}

void AddLogSecret(std::string secret, std::string mask) {
  if (secret.empty()) return;
  auto& state = State();
  std::lock_guard lock(state.mutex);
  auto encoded = PercentEncode(secret);
  // Longer forms first, so a masked raw secret never leaves a partial encoded one.
  if (encoded != secret) state.secrets.insert(state.secrets.begin(), {encoded, mask});
  state.secrets.emplace_back(std::move(secret), std::move(mask));
}

std::string MaskSecrets(std::string text) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return MaskLocked(std::move(text), state.secrets);
}

std::string LogPrefix(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S ", &local);
  return buffer;
}

void SetJournalOutput(bool on) {
  std::lock_guard lock(State().mutex);
  State().journal = on;
}

bool IsJournalStream(const char* journal_stream, int fd) {
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  char end = 0;
  if (!journal_stream ||
      std::sscanf(journal_stream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &end) != 2) {
    return false;
  }
  struct stat status{};
  return fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

void Log(std::string_view text, Priority priority) {
  auto& state = State();
  std::time_t now = std::time(nullptr);
  std::lock_guard lock(state.mutex);
  std::string line;
  if (state.journal && priority != Priority::kInfo) {
    line.reserve(text.size() + 4);
    line.append(priority == Priority::kError ? "<3>" : "<4>").append(text);
  } else {
    if (now != state.prefix_second) {
      state.prefix = LogPrefix(now);
      state.prefix_second = now;
    }
    line.reserve(state.prefix.size() + text.size() + 1);
    line.append(state.prefix).append(text);
  }
  if (line.back() != '\n') line.push_back('\n');
  line = MaskPersonalData(MaskLocked(std::move(line), state.secrets));
  if (state.sink) {
    state.sink(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

void Fatal(std::string_view text, int status) {
  Log(text, Priority::kError);
  std::exit(status);
}

}  // namespace common
