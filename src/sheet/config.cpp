/*
 * Turns the service's environment variables into a checked Config, and turns a bound address back
 * into the text form that the listen setting takes. LoadConfig starts from the defaults and hands
 * each variable that is set to its parser; a parser writes to the Config or returns a value only
 * after its checks have passed. The first bad value ends the load, with an error that Bad words.
 */
#include "sheet/config.h"

#include <fmt/format.h>

#include "common/text.h"

namespace sheet {

namespace {

// expected completes the sentence after "must be", as in: SHEET_SERVICE_TTL_SECONDS must be a
// whole number of seconds from 1 to 604800; got "0". The value may hold arbitrary bytes, so it is
// made valid UTF-8 before it is quoted.
common::Error Bad(const char* variable, std::string_view value, std::string_view expected) {
  // The operator's guide quotes this line (after "sheet-service: ").
  return common::Error(
      common::ErrorKind::kInvalid,
      fmt::format("{} must be {}; got \"{}\"", variable, expected, common::ToValidUtf8(value)));
}

common::Status ParseListen(std::string_view value, Config& config) {
  constexpr char kExpected[] = "host:port, for example 127.0.0.1:8089";
  if (value.starts_with("unix:")) {
    std::string_view path = value.substr(5);
    // The bound is exclusive: 107 bytes is the longest path taken, which leaves the last byte for
    // the terminating zero.
    if (!path.starts_with('/') || common::HasControlOrSpace(path) ||
        path.size() >= kMaxSocketPathBytes) {
      return std::unexpected(Bad(kListenVariable, value,
                                 fmt::format("unix: and the socket's absolute path, shorter than "
                                             "{} bytes, for example unix:{}",
                                             kMaxSocketPathBytes, kDefaultSocket)));
    }
    config.unix_socket = std::string(path);
    return {};
  }
  std::string_view host;
  std::string_view port;
  if (value.starts_with('[')) {
    auto close = value.find("]:");
    if (close == std::string_view::npos)
      return std::unexpected(Bad(kListenVariable, value, kExpected));
    // For "[::1]:8089" close is 4, so the host is the 3 characters "::1" and the port starts at 6.
    host = value.substr(1, close - 1);
    port = value.substr(close + 2);
  } else {
    auto colon = value.rfind(':');
    if (colon == std::string_view::npos)
      return std::unexpected(Bad(kListenVariable, value, kExpected));
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    // The split is at the last colon, so a bare "::1:8089" would leave "::1" as host; it is
    // refused with a hint about brackets, since where such an address ends is ambiguous.
    if (host.find(':') != std::string_view::npos) {
      return std::unexpected(
          Bad(kListenVariable, value, "host:port, with an IPv6 host in brackets"));
    }
  }
  auto number = common::ParseInt64(port);
  // Checked apart from the parsed number so that a sign is refused; with digits only, the number
  // cannot be negative and just the upper bound is left to test. Port 0 passes.
  bool digits_only =
      !port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos;
  if (host.empty() || common::HasControlOrSpace(host) || !number || !digits_only ||
      *number > 65535) {
    return std::unexpected(Bad(kListenVariable, value, kExpected));
  }
  // Config starts with the default socket path, and a path that is not empty means listening on a
  // socket, so it must be cleared for host and port to count.
  config.unix_socket.clear();
  config.host = std::string(host);
  config.port = static_cast<int>(*number);
  return {};
}

common::Status ParsePublicUrl(std::string_view value, Config& config) {
  constexpr char kExpected[] = "an http:// or https:// address, for example http://127.0.0.1:8089";
  std::string_view rest;
  if (value.starts_with("http://")) {
    rest = value.substr(7);
  } else if (value.starts_with("https://")) {
    rest = value.substr(8);
  } else {
    return std::unexpected(Bad(kPublicUrlVariable, value, kExpected));
  }
  // A path after the host is allowed, but not a query or fragment, because the address is the base
  // of the download links.
  if (rest.empty() || rest.starts_with('/') || common::HasControlOrSpace(value) ||
      value.find_first_of("?#") != std::string_view::npos) {
    return std::unexpected(Bad(kPublicUrlVariable, value, kExpected));
  }
  while (value.ends_with('/')) value.remove_suffix(1);
  config.public_url = std::string(value);
  return {};
}

// A whole number from min to max of what counts names ("seconds").
common::Result<std::int64_t> ParseWhole(const char* variable, std::string_view value,
                                        std::int64_t min, std::int64_t max,
                                        std::string_view counts) {
  auto number = common::ParseInt64(value);
  // Both ends of the range are accepted.
  if (!number || *number < min || *number > max) {
    return common::Fail(
        Bad(variable, value, fmt::format("a whole number of {} from {} to {}", counts, min, max)));
  }
  return *number;
}

// "40,65,85": three whole percentages, each above the one before.
common::Status ParseMarkBands(std::string_view value, Config& config) {
  auto parts = common::Split(value, ",");
  MarkBands bands;
  // The count is settled first and ok guards the loop, so indexing bands.from stays in range.
  bool ok = parts.size() == bands.from.size();
  for (std::size_t i = 0; ok && i < parts.size(); ++i) {
    std::string_view part = common::TrimSpace(parts[i]);
    auto number = common::ParseInt64(part);
    // The order matters: number is tested before it is read, and the band before this one is
    // looked at only from the second part on. "40,40,85" fails at the second part, as 40 is not
    // above 40.
    ok = number && part.find_first_not_of("0123456789") == std::string_view::npos &&
         *number <= 100 && (i == 0 || *number > bands.from[i - 1]);
    if (ok) bands.from[i] = *number;
  }
  if (!ok) {
    return std::unexpected(Bad(kMarkBandsVariable, value,
                               "three ascending whole percentages from 0 to 100 from which a "
                               "3, a 4 and a 5 are given, for example 40,65,85"));
  }
  config.bands = bands;
  return {};
}

}  // namespace

common::Result<Config> LoadConfig(const Getenv& getenv) {
  Config config;
  // A null from getenv becomes an empty view, so unset and empty variables are both skipped below.
  // The view only points at getenv's text; what is kept in config is copied or converted from it.
  auto value = [&](const char* name) -> std::string_view {
    const char* text = getenv(name);
    return text ? text : "";
  };
  if (auto v = value(kListenVariable); !v.empty()) {
    if (auto ok = ParseListen(v, config); !ok) return common::Fail(ok.error());
  }
  if (auto v = value(kPublicUrlVariable); !v.empty()) {
    if (auto ok = ParsePublicUrl(v, config); !ok) return common::Fail(ok.error());
  }
  if (auto v = value(kDirVariable); !v.empty()) config.dir = std::filesystem::path(v);
  if (auto v = value(kTtlVariable); !v.empty()) {
    ASSIGN_OR_RETURN(auto seconds, ParseWhole(kTtlVariable, v, 1, kMaxTtlSeconds, "seconds"));
    config.ttl = std::chrono::seconds(seconds);
  }
  if (auto v = value(kMarkBandsVariable); !v.empty()) {
    if (auto ok = ParseMarkBands(v, config); !ok) return common::Fail(ok.error());
  }
  if (auto v = value(kDeadlineVariable); !v.empty()) {
    ASSIGN_OR_RETURN(auto seconds,
                     ParseWhole(kDeadlineVariable, v, 1, kMaxDeadlineSeconds, "seconds"));
    config.deadline = std::chrono::seconds(seconds);
  }
  if (auto v = value(kMaxConnectionsVariable); !v.empty()) {
    ASSIGN_OR_RETURN(auto connections, ParseWhole(kMaxConnectionsVariable, v, 1,
                                                  kMaxConnectionsLimit, "connections"));
    // The cast cannot narrow the value, as ParseWhole has held it to kMaxConnectionsLimit.
    config.max_connections = static_cast<int>(connections);
  }
  if (auto v = value(kBodyBudgetVariable); !v.empty()) {
    ASSIGN_OR_RETURN(auto mib, ParseWhole(kBodyBudgetVariable, v, kMinBodyBudgetMib,
                                          kMaxBodyBudgetMib, "mebibytes"));
    // Mebibytes to bytes: 64 becomes 67108864.
    config.body_budget_bytes = static_cast<std::size_t>(mib) << 20;
  }
  return config;
}

std::string SocketAddress(const std::string& path) { return "unix:" + path; }

std::string ListenAddress(const std::string& host, int port) {
  // A colon in the host marks it as IPv6. The brackets that ParseListen took off are put back, so
  // the result can be read by it again.
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

}  // namespace sheet
