// The school's summary in the sheet service: any body is either refused with
// a 400 or 413 and a reason, or read into a summary within the limits, whose
// layout never fails, keeps every formula within what a spreadsheet program
// reads and adds up to what its assessments hold; and every summary built as
// the bot sends one is accepted and read back as it was meant.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "check.h"
#include "common/text.h"
#include "sheet/summary.h"
#include "sheet/summary_layout.h"

namespace {

using fuzz::Check;
using nlohmann::json;

constexpr std::chrono::year_month_day kDay{std::chrono::year{2027}, std::chrono::month{1},
                                           std::chrono::day{3}};

// The layout of an accepted summary: every cell within the table's columns,
// every formula short enough and with a number stored, and the school's row
// counting every pupil once.
void CheckLayout(const sheet::SchoolSummary& summary, const sheet::MarkBands& bands) {
  sheet::SheetLayout layout = sheet::LayOutSummary(summary, kDay, bands);
  const sheet::LayoutCell* school_assessed = nullptr;
  for (const auto& cell : layout.cells) {
    Check(cell.col < sheet::kSummaryColumns, "every cell is within the table's columns");
    Check(cell.formula.size() <= sheet::kMaxFormulaChars, "no formula is too long");
    Check(!std::isnan(cell.value), "no stored value is not a number");
    Check(cell.text.size() <= sheet::kMaxTextBytes, "every text fits a cell");
    if (cell.col == sheet::kSummaryAssessedCol && cell.style == sheet::CellStyle::kTotalCell) {
      school_assessed = &cell;  // the last of them is the school's
    }
  }
  Check(layout.widths.size() == sheet::kSummaryColumns, "every column has a width");
  for (const auto& [row, points] : layout.row_heights) {
    Check(points <= sheet::kMaxRowPoints, "no row is taller than a spreadsheet program takes");
  }
  double assessed = 0;
  for (const auto& assessment : summary.assessments) {
    assessed += static_cast<double>(assessment.totals.size());
  }
  Check(school_assessed != nullptr, "the school's total is there");
  Check(school_assessed->value == assessed, "the school's total counts every pupil assessed");
}

void CheckAnyBody(std::string_view body) {
  auto summary = sheet::ParseSummary(body);
  if (!summary) {
    Check(summary.error().status == 400 || summary.error().status == 413,
          "a refusal is a 400 or a 413");
    Check(!summary.error().message.empty(), "a refusal says why");
    return;
  }
  Check(summary->assessments.size() <= sheet::kMaxSummaryAssessments,
        "an accepted summary is within its assessments");
  std::size_t totals = 0;
  for (const auto& assessment : summary->assessments) {
    Check(assessment.pupils >= 0 && assessment.absent >= 0, "no count is below zero");
    Check(assessment.absent <= assessment.pupils, "no more absent than pupils");
    Check(assessment.totals.size() <=
              static_cast<std::uint64_t>(assessment.pupils - assessment.absent),
          "no more totals than pupils present");
    for (const std::string* text : {&assessment.teacher, &assessment.template_name,
                                    &assessment.grade, &assessment.class_name}) {
      Check(text->size() <= sheet::kMaxTextBytes, "texts fit a cell");
    }
    totals += assessment.totals.size();
  }
  Check(totals <= sheet::kMaxSummaryTotals, "an accepted summary is within its totals");
  CheckLayout(*summary, sheet::MarkBands{});
}

std::string Text(FuzzedDataProvider& provider) {
  return common::ToValidUtf8(provider.ConsumeRandomLengthString(40));
}

// A summary as the bot builds one: any texts, consistent counts, any totals
// and maxima, a school's own bands.
void CheckBuiltSummary(FuzzedDataProvider& provider) {
  json assessments = json::array();
  const std::size_t count = provider.ConsumeIntegralInRange<std::size_t>(0, 12);
  const char* grades[] = {"7", "07", "10", "", "Б", "99999999999999999999"};
  for (std::size_t i = 0; i < count; ++i) {
    const auto pupils = provider.ConsumeIntegralInRange<std::int64_t>(0, 40);
    const auto absent = provider.ConsumeIntegralInRange<std::int64_t>(0, pupils);
    json totals = json::array();
    const auto assessed = provider.ConsumeIntegralInRange<std::int64_t>(0, pupils - absent);
    for (std::int64_t p = 0; p < assessed; ++p) {
      totals.push_back(provider.ConsumeBool()
                           ? provider.ConsumeIntegralInRange<std::int64_t>(-5, 60)
                           : provider.ConsumeIntegral<std::int64_t>());
    }
    json assessment = {
        {"teacher", Text(provider)},
        {"template", Text(provider)},
        {"grade",
         provider.ConsumeBool() ? std::string(provider.PickValueInArray(grades)) : Text(provider)},
        {"class", Text(provider)},
        {"pupils", pupils},
        {"absent", absent},
        {"totals", totals}};
    if (provider.ConsumeBool()) {
      assessment["max"] = provider.ConsumeBool()
                              ? provider.ConsumeIntegralInRange<std::int64_t>(-1, 60)
                              : provider.ConsumeIntegral<std::int64_t>();
    }
    assessments.push_back(assessment);
  }
  json body = {{"year", Text(provider)}, {"exam", Text(provider)}, {"assessments", assessments}};
  if (provider.ConsumeBool()) {
    json labels = json::object();
    for (const auto& label : sheet::kSummaryLabelKeys) {
      if (provider.ConsumeBool()) labels[std::string(label.key)] = Text(provider);
    }
    body["labels"] = labels;
  }
  auto summary = sheet::ParseSummary(body.dump());
  Check(summary.has_value(), "the service accepts what the bot sends");
  Check(summary->assessments.size() == count, "every assessment arrives");
  for (std::size_t i = 0; i < count; ++i) {
    Check(
        summary->assessments[i].totals == assessments[i]["totals"].get<std::vector<std::int64_t>>(),
        "the totals arrive as sent");
    Check(summary->assessments[i].grade == assessments[i]["grade"].get<std::string>(),
          "the grade arrives as sent");
  }
  sheet::MarkBands bands;
  bands.from[0] = provider.ConsumeIntegralInRange<std::int64_t>(0, 100);
  bands.from[1] = provider.ConsumeIntegralInRange<std::int64_t>(bands.from[0], 100);
  bands.from[2] = provider.ConsumeIntegralInRange<std::int64_t>(bands.from[1], 100);
  CheckLayout(*summary, bands);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckAnyBody(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  CheckBuiltSummary(provider);
  return 0;
}
