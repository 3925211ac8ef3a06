#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/error.h"
#include "common/metrics.h"
#include "db/pool.h"
#include "handlers/language.h"
#include "handlers/outcome.h"
#include "handlers/sheet_plan.h"
#include "handlers/summary_plan.h"
#include "sheet_client/client.h"
#include "telegram/client.h"

namespace bot {

// A document a teacher asked for: a mark sheet or the school's summary; or
// one a teacher sent, a class list to read.
using Document =
    std::variant<handlers::DeliverSheet, handlers::DeliverSummary, handlers::ReadClassList>;

// A document as its job keeps it in the store, and back; nothing when the
// text is no job this bot writes.
std::string EncodeDocument(const Document& document);
std::optional<Document> DecodeDocument(std::string_view json);

// What a document is delivered with: the clients of the one worker that
// delivers it, and the store and the counters every worker shares.
struct DeliveryContext {
  db::Pool& db;
  telegram::Client& bot;
  sheet_client::Client& sheet;
  common::Metrics& metrics;
};

// Makes a document and sends it to the teacher, in their language: the
// workbook ordered from the sheet service, then sent as a document, then
// whatever follows it (the template list after a score entry's sheet). When
// it cannot be had, the teacher is told why and offered the button that asks
// for it again; every failure is logged and counted here.
class Deliverer {
 public:
  explicit Deliverer(const DeliveryContext& ctx) : ctx_(ctx) {}

  void Deliver(std::int64_t user, handlers::Language language, const Document& document);

 private:
  void Sheet(std::int64_t user, handlers::Language language, const handlers::DeliverSheet& sheet);
  void Summary(std::int64_t user, handlers::Language language,
               const handlers::DeliverSummary& summary);
  // Fetches the file from Telegram, has the sheet service read it, and shows
  // the names found (kept to wait for "Add") or tells why there are none.
  void ClassList(std::int64_t user, handlers::Language language,
                 const handlers::ReadClassList& asked);
  // Reads an assessment, makes its request and orders its workbook; a fault
  // is logged and counted here, and only its kind goes back.
  std::expected<std::string, handlers::SheetFault> MarkSheet(std::int64_t user,
                                                             handlers::Language language,
                                                             std::int64_t assessment_id);
  // Reads what the school's summary needs and plans it; an error is the store's.
  common::Result<handlers::SummaryPlan> PlanSummary(handlers::Language language,
                                                    const handlers::vocab::SummaryRef& summary);
  // Sends a reply; a failure is logged.
  void Send(std::int64_t user, handlers::Language language, const handlers::Reply& reply);

  const DeliveryContext& ctx_;
};

}  // namespace bot
