// The spreadsheet service's request validation: any body is either refused
// with a 400 or 413 and a reason, or read into a mark sheet within the
// limits the renderer relies on; and every request the bot encodes within
// those limits is accepted and read back as the bot meant it.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "common/text.h"
#include "sheet/request.h"
#include "sheet_client/codec.h"

namespace {

using fuzz::Check;

// A refusal ends the check, since there is no sheet to look at. The limits that follow apply to
// accepted bodies only.
void CheckAnyBody(std::string_view body) {
  auto sheet = sheet::ParseMarkSheet(body);
  if (!sheet) {
    Check(sheet.error().status == 400 || sheet.error().status == 413,
          "a refusal is a 400 or a 413");
    Check(!sheet.error().message.empty(), "a refusal says why");
    return;
  }
  Check(sheet->criteria.size() <= sheet::kMaxCriteria &&
            sheet->students.size() <= sheet::kMaxStudents,
        "an accepted sheet is within the size limits");
  for (const auto& text : sheet->header)
    Check(text.size() <= sheet::kMaxTextBytes, "header texts fit a cell");
  // The heading is built for every accepted criterion and its result dropped: the point is that
  // building it must not fail, whatever the line holds.
  for (const auto& criterion : sheet->criteria) {
    Check(criterion.line.size() <= sheet::kMaxTextBytes, "criteria fit a cell");
    Check(!criterion.max || *criterion.max >= 0, "a maximum is never negative");
    (void)sheet::CriterionHeading(criterion);
  }
  for (const auto& student : sheet->students) {
    Check(student.name.size() <= sheet::kMaxTextBytes, "names fit a cell");
    // Fewer points than criteria are allowed, and an assessed student may have none.
    Check(student.points.size() <= sheet->criteria.size(), "no more points than criteria");
    Check(student.attendance == sheet::Attendance::kAssessed || student.points.empty(),
          "only the assessed have points");
  }
}

// Gives between 0 and most texts of up to 64 arbitrary bytes each. They need not be valid UTF-8,
// which is why the expected values go through Repaired.
std::vector<std::string> Texts(FuzzedDataProvider& provider, std::size_t most) {
  std::vector<std::string> texts(provider.ConsumeIntegralInRange<std::size_t>(0, most));
  for (auto& text : texts) text = provider.ConsumeRandomLengthString(64);
  return texts;
}

// Sent texts arrive with invalid UTF-8 replaced, so the comparison has to be with the repaired
// form, not the raw bytes.
std::vector<std::string> Repaired(const std::vector<std::string>& texts) {
  std::vector<std::string> repaired;
  for (const auto& text : texts) repaired.push_back(common::ToValidUtf8(text));
  return repaired;
}

// Fills a request at random within the service's limits, encodes it, parses it and compares field
// by field. Optional members are left unset about as often as they are set, so both forms are
// covered.
void CheckEncodedRequest(FuzzedDataProvider& provider) {
  sheet_client::XLSXRequest request;
  if (provider.ConsumeBool()) request.Header = Texts(provider, 4);
  if (provider.ConsumeBool()) request.Criteria = Texts(provider, 12);
  // Criteria must be drawn before the students, because their number caps the points of each
  // student. Without criteria the cap is 0.
  std::size_t criteria = request.Criteria ? request.Criteria->size() : 0;
  if (provider.ConsumeBool()) {
    request.Students.emplace(provider.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (auto& student : *request.Students) {
      student.Name = provider.ConsumeRandomLengthString(64);
      student.Absent = provider.ConsumeBool();
      // Leaves a student in one of three states: absent, present without points, or present with a
      // list of points. An absent student never gets points, as an accepted sheet allows them only
      // for the assessed.
      if (student.Absent || !provider.ConsumeBool()) continue;
      // The list may be set and yet empty, which still counts as assessed and differs from a list
      // that is not set.
      student.Points.emplace(provider.ConsumeIntegralInRange<std::size_t>(0, criteria));
      for (std::int64_t& point : *student.Points) point = provider.ConsumeIntegral<std::int64_t>();
    }
  }
  if (provider.ConsumeBool()) request.Class = provider.ConsumeRandomLengthString(64);
  if (provider.ConsumeBool()) request.Template = provider.ConsumeRandomLengthString(64);
  if (provider.ConsumeBool()) {
    // Days stop at 28 so that every drawn date exists, in February too.
    request.Date = std::chrono::year_month_day{
        std::chrono::year{provider.ConsumeIntegralInRange<int>(1900, 9999)},
        std::chrono::month{provider.ConsumeIntegralInRange<unsigned>(1, 12)},
        std::chrono::day{provider.ConsumeIntegralInRange<unsigned>(1, 28)}};
  }
  // A label that is not drawn stays out of the map, which exercises the default text checked at
  // the end.
  for (const auto& label : sheet::kLabelKeys) {
    if (provider.ConsumeBool())
      request.Labels[std::string(label.key)] = provider.ConsumeRandomLengthString(32);
  }

  auto sheet = sheet::ParseMarkSheet(sheet_client::EncodeXLSXRequest(request));
  Check(sheet.has_value(), "the service accepts what the bot sends");
  // An unset header and an empty one are expected to arrive alike, as an empty list.
  Check(sheet->header == Repaired(request.Header.value_or(std::vector<std::string>{})),
        "the header arrives as sent");
  auto lines = Repaired(request.Criteria.value_or(std::vector<std::string>{}));
  Check(sheet->criteria.size() == lines.size(), "every criterion arrives");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Check(sheet->criteria[i].line == lines[i], "criteria arrive as sent");
  }
  std::size_t students = request.Students ? request.Students->size() : 0;
  Check(sheet->students.size() == students, "every student arrives");
  for (std::size_t i = 0; i < students; ++i) {
    const auto& sent = (*request.Students)[i];
    Check(sheet->students[i].name == common::ToValidUtf8(sent.Name), "names arrive as sent");
    Check(sheet->students[i].points == sent.Points.value_or(std::vector<std::int64_t>{}),
          "points arrive as sent");
    // Absence is tested first, then whether a list was sent at all. An empty list gives kAssessed,
    // no list gives kNotAssessed.
    auto attendance = sent.Absent   ? sheet::Attendance::kAbsent
                      : sent.Points ? sheet::Attendance::kAssessed
                                    : sheet::Attendance::kNotAssessed;
    Check(sheet->students[i].attendance == attendance, "absences arrive as sent");
  }
  Check(sheet->class_name == common::ToValidUtf8(request.Class.value_or("")),
        "the class arrives as sent");
  Check(sheet->template_name == common::ToValidUtf8(request.Template.value_or("")),
        "the template arrives as sent");
  Check(sheet->date == request.Date, "the date arrives as sent");
  for (const auto& label : sheet::kLabelKeys) {
    auto sent = request.Labels.find(std::string(label.key));
    // A label that was not sent must keep the value of a default-constructed Labels. The member
    // pointer in kLabelKeys links each key to its field, so a new entry there is checked here too.
    Check((*sheet).labels.*label.member == (sent == request.Labels.end()
                                                ? sheet::Labels{}.*label.member
                                                : common::ToValidUtf8(sent->second)),
          "labels arrive as sent");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The raw input serves as a body first, then the same bytes steer the building of a request.
  CheckAnyBody(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  CheckEncodedRequest(provider);
  return 0;
}
