#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "sheet/exchange.h"

// The JSON of the records the bot exchanges with the sheet service (defined
// for both sides in sheet/exchange.h), and of the service's refusals.
namespace sheet_client {

using sheet::wire::Failure;
using sheet::wire::SummaryRow;
using sheet::wire::XLSXNotes;
using sheet::wire::XLSXRequest;
using sheet::wire::XLSXStudent;
using sheet::wire::XLSXSummary;

// Compact JSON with the members in this order:
//   {"header":[...],"criteria":[...],
//    "students":[{"name":..,"points":[8,9]},{"name":..,"absent":true},{"name":..,"points":null}],
//    "class":..,"template":..,"date":"2026-12-14","labels":{..},
//    "notes":{"difficulties":..,"causes":..,"correction":..}}
// The last five only when set (the notes when any of them is written), so a
// request without them reads as an older bot's. Points stay whole numbers on the wire; each byte of
// a text that is not UTF-8 becomes U+FFFD.
std::string EncodeXLSXRequest(const XLSXRequest& request);

// Compact JSON with the members in this order:
//   {"year":..,"quarter":..,"exam":..,"grade":.. (only for one grade),
//    "assessments":[{"teacher":..,"template":..,"grade":..,"class":..,
//                    "date":"2026-10-20","pupils":25,"absent":2,"max":25,
//                    "totals":[18,20]}],
//    "labels":{..}}
std::string EncodeSummaryRequest(const XLSXSummary& summary);

// What the service said in an answer that is not a workbook, for the log:
// the text of its {"error":"..."}, or else the start of the body, on one line
// and valid UTF-8. Never throws.
std::string ServiceError(std::string_view body);

}  // namespace sheet_client
