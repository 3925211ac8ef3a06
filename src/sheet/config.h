#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/error.h"
#include "sheet/mark.h"

// The service's settings, all from the environment.
namespace sheet {

inline constexpr char kListenVariable[] = "SHEET_SERVICE_LISTEN";
inline constexpr char kPublicUrlVariable[] = "SHEET_SERVICE_PUBLIC_URL";
inline constexpr char kDirVariable[] = "SHEET_SERVICE_DIR";
inline constexpr char kTtlVariable[] = "SHEET_SERVICE_TTL_SECONDS";
inline constexpr char kMarkBandsVariable[] = "SHEET_MARK_BANDS";
inline constexpr char kDeadlineVariable[] = "SHEET_SERVICE_DEADLINE_SECONDS";
inline constexpr char kMaxConnectionsVariable[] = "SHEET_SERVICE_MAX_CONNECTIONS";
inline constexpr char kBodyBudgetVariable[] = "SHEET_SERVICE_BODY_BUDGET_MIB";

inline constexpr char kUsage[] =
    "Usage: sheet-service [--help | --version]\n"
    "\n"
    "Turns a class's mark sheet, or the school's summary of every teacher's\n"
    "assessments, from JSON into an .xlsx workbook and serves it for download.\n"
    "\n"
    "  POST /v1/xlsx             mark-sheet JSON in (at most 1 MiB), {\"URL\":\"<link>\"}\n"
    "                            out, or the workbook itself when the request accepts it\n"
    "  POST /v1/summary          the school's summary JSON in (at most 32 MiB, 10,000\n"
    "                            assessments, 500,000 totals), answered the same way\n"
    "  GET  /files/<id>.xlsx     the workbook, until it expires\n"
    "  GET  /healthz             200 while the service runs\n"
    "\n"
    "Environment:\n"
    "  SHEET_SERVICE_LISTEN       unix: and the path of the socket to listen on, or\n"
    "                             host:port, where port 0 picks a free one (default\n"
    "                             unix:/run/markbot-sheet-service/sheet.sock)\n"
    "  SHEET_SERVICE_PUBLIC_URL   base of the download links it returns\n"
    "                             (default http:// + the listen address, or\n"
    "                             http://localhost on a socket)\n"
    "  SHEET_SERVICE_DIR          private directory for the workbooks\n"
    "                             (default a fresh temporary directory)\n"
    "  SHEET_SERVICE_TTL_SECONDS  how long a workbook can be fetched (default 600)\n"
    "  SHEET_MARK_BANDS           the percentages from which a 3, a 4 and a 5 are\n"
    "                             given (default 40,65,85)\n"
    "  SHEET_SERVICE_DEADLINE_SECONDS\n"
    "                             how long a request may take to arrive, headers\n"
    "                             and body together, and each write of its answer\n"
    "                             to leave; a slower peer is cut off (default 10)\n"
    "  SHEET_SERVICE_MAX_CONNECTIONS\n"
    "                             connections served at once; one more is answered\n"
    "                             503 at once, a health check 200 (default 16)\n"
    "  SHEET_SERVICE_BODY_BUDGET_MIB\n"
    "                             mebibytes of request bodies read at once, a\n"
    "                             summary's until its workbook is made; a body\n"
    "                             that would pass it is answered 503 (default 64)\n"
    "\n"
    "SIGTERM or SIGINT stops it.\n";

inline constexpr std::int64_t kMaxTtlSeconds = 7 * 24 * 3600;
inline constexpr std::int64_t kMaxDeadlineSeconds = 3600;
inline constexpr std::int64_t kMaxConnectionsLimit = 1024;
// Below 32 MiB the largest summaries cannot pass.
inline constexpr std::int64_t kMinBodyBudgetMib = 1;
inline constexpr std::int64_t kMaxBodyBudgetMib = 16384;
// A socket's path fits in sockaddr_un with its terminating zero.
inline constexpr std::size_t kMaxSocketPathBytes = 108;

inline constexpr char kDefaultSocket[] = "/run/markbot-sheet-service/sheet.sock";

struct Config {
  // A socket's path: only those who may enter its directory reach it, and
  // no other program can take it while the service restarts. Empty when
  // the service listens on host and port instead.
  std::string unix_socket = kDefaultSocket;
  std::string host = "127.0.0.1";  // without brackets for IPv6
  int port = 8089;
  std::string public_url;  // empty: derived from the listen address once bound
  std::filesystem::path dir;
  std::chrono::seconds ttl{600};
  MarkBands bands;
  std::chrono::seconds deadline{10};
  int max_connections = 16;
  std::size_t body_budget_bytes = std::size_t{64} << 20;
};

// Reads the settings through getenv (injectable for tests); an unset or empty
// variable keeps its default. The error text is one line naming the variable.
using Getenv = std::function<const char*(const char* name)>;
common::Result<Config> LoadConfig(const Getenv& getenv);

// "127.0.0.1:8089", or "[::1]:8089" for an IPv6 host.
std::string ListenAddress(const std::string& host, int port);
// "unix:/run/markbot-sheet-service/sheet.sock".
std::string SocketAddress(const std::string& path);

}  // namespace sheet
