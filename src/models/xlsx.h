#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// The records the bot exchanges with the spreadsheet service. A list that is
// std::nullopt was never filled and goes on the wire as null; an empty list
// goes as []. The service reads both the same way, but the bot keeps the
// distinction so that what it sends mirrors what it read from the store.
namespace models {

struct XLSXStudent {
  std::string Name;
  std::optional<std::vector<double>> Points;
};

struct XLSXRequest {
  std::optional<std::vector<std::string>> Header;    // grade, quarter, exam type
  std::optional<std::vector<std::string>> Criteria;  // "Writing 10": name and maximum
  std::optional<std::vector<XLSXStudent>> Students;  // in ascending student ID order
};

// The service's answer: where the finished workbook can be fetched.
struct URL {
  std::string URL;
};

// Compact JSON: {"header":[...],"criteria":[...],"students":[{"name":..,"points":[..]}]}
// with <, > and & escaped as \u003c, \u003e and \u0026.
std::string EncodeXLSXRequest(const XLSXRequest& request);

// Reads the service's answer: a JSON object (or null) whose member named URL in
// any letter case holds the address; other members are ignored and a missing
// (or null) member leaves the address empty. Anything else is a kJson error
// whose text can be shown to the teacher as it is. Never throws.
common::Result<URL> DecodeURL(std::string_view body);

}  // namespace models
