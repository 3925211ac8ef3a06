#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "http/client.h"
#include "sheet_client/codec.h"

// The bot's side of the sheet service: a request's body posted, a workbook
// taken back. What a request holds is decided before (the handlers' plans);
// what the teacher is told after, too: this only carries and checks.
namespace sheet_client {

// Where the service listens: a web address to post to
// ("http://127.0.0.1:8089/v1/xlsx"), or "unix:" and the path of its socket
// ("unix:/run/markbot-sheet-service/sheet.sock"), which nothing but the
// service can hold and only its group can reach.
struct ServiceAddress {
  std::string url;          // the address posted to; over a socket, http://localhost/v1/xlsx
  std::string unix_socket;  // empty for a web address
  bool operator==(const ServiceAddress&) const = default;
};

inline constexpr char kDefaultServiceAddress[] = "unix:/run/markbot-sheet-service/sheet.sock";

// The setting's value read; an error says what the value must be.
common::Result<ServiceAddress> ParseServiceAddress(std::string_view setting);

// The service's health check at the same place: http://host:port/healthz.
std::string HealthAddress(std::string_view url);

// No workbook of a class is near this size; an answer beyond it is not one.
inline constexpr std::size_t kMaxWorkbookBytes = 20 << 20;

inline constexpr char kXlsxContentType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// An exchange that gave no workbook: its kind, and what the transport or the
// service said, for the log only.
struct Failed {
  Failure kind;
  common::Error cause;
};

template <class T>
using Exchanged = std::expected<T, Failed>;

// What the names reader made of a file: its names in the file's order, or
// why it gave none.
struct NamesRead {
  std::vector<std::string> names;
  std::optional<sheet::names::Refusal> refusal;
};

// Orders workbooks from the service over one HTTP client, which must outlive
// it and was made with the address's socket, if any. Not thread-safe, as its
// HTTP client is not.
class Client {
 public:
  Client(http::Client& http, std::string url);

  // Posts a mark sheet's body (EncodeXLSXRequest) and takes the workbook in
  // the answer itself. Only a workbook is taken: status 200, a zip archive's
  // signature, at most kMaxWorkbookBytes. A busy service's 503 is tried again
  // after a second, three tries at most. Ends within the HTTP client's time
  // limits.
  Exchanged<std::string> MarkSheet(const std::string& body);

  // Posts a school summary's body (EncodeSummaryRequest), as MarkSheet does.
  Exchanged<std::string> Summary(const std::string& body);

  // Posts a class-list file's bytes under its name to the service's names
  // reader: the names it found, or the kind of its refusal (a 422 or 413
  // naming one). Ends within the HTTP client's time limits.
  Exchanged<NamesRead> Names(std::string_view file_name, std::string_view bytes);

 private:
  Exchanged<std::string> Order(const std::string& url, const std::string& body);

  http::Client& http_;
  std::string url_;
  std::string summary_url_;  // the same service's summaries
  std::string names_url_;    // the same service's class lists
};

// Where the service that makes mark sheets at url makes the school's summary.
std::string SummaryAddress(std::string_view url);
// Where the same service reads class lists.
std::string NamesAddress(std::string_view url);

}  // namespace sheet_client
