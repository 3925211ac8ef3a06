/*
 * Builds the request for an assessment's mark sheet and words the replies for an exchange that
 * fails. MarkSheetRequest copies the stored assessment and pupils into the service's shape, with
 * ParseDay reading the date and kLabels giving the translated words. On failure, FaultOf maps the
 * transport's result to a SheetFault, FaultText picks its words, and MarkSheetFailed puts them
 * ahead of the notice from MarkSheetNotDelivered, so both replies end in the same resend button.
 * MarkSheetCaption stands apart and fits the caption of a finished document. The functions share
 * no changing state, so each can be called on its own.
 */
#include "handlers/sheet_plan.h"

#include <algorithm>
#include <utility>

#include "common/text.h"
#include "handlers/vocabulary.h"
#include "sheet/exchange.h"

namespace handlers {
namespace {

// Telegram's limit of a document's caption, in UTF-16 code units.
constexpr std::size_t kCaptionLimit = 1024;

// The sheet service's name of each word the workbook shows, and its entry.
#define MARKBOT_LABEL(member, key, english, entry) {key, Text::entry},
// The pairs are expanded from the shared word list, so a word added there reaches the request
// without a change here.
constexpr std::pair<std::string_view, Text> kLabels[] = {MARKBOT_MARK_SHEET_WORDS(MARKBOT_LABEL)};
#undef MARKBOT_LABEL

// The headings of the teacher's notes: a sheet without notes is asked for as
// it was before there were any.
bool IsNoteHeading(std::string_view key) {
  // These must match the keys of the word list exactly: a note heading that is not named here
  // would be sent for a sheet without notes too.
  return key == "difficulties" || key == "causes" || key == "correction";
}

}  // namespace

std::optional<std::chrono::year_month_day> ParseDay(std::string_view text) {
  auto pieces = common::Split(text, "-");
  if (pieces.size() != 3) return std::nullopt;
  auto year = common::ParseInt64(pieces[0]);
  auto month = common::ParseInt64(pieces[1]);
  auto day = common::ParseInt64(pieces[2]);
  if (!year || !month || !day) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                   std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  // Three numbers are not yet a day: 2023-02-29 gets this far, and ok() turns it away because that
  // February has 28 days.
  if (!date.ok()) return std::nullopt;
  return date;
}

sheet_client::XLSXRequest MarkSheetRequest(const models::Assessment& assessment,
                                           const std::vector<models::Pupil>& pupils,
                                           Language language) {
  sheet_client::XLSXRequest request;
  // Earlier points were kept with no header, and the service is sent none.
  const models::Header& header = assessment.Header;
  // A header that differs from the empty one goes out as exactly three strings, even if some are
  // empty, so each keeps its position.
  request.Header = header == models::Header{}
                       ? std::vector<std::string>()
                       : std::vector<std::string>{header.grade, header.quarter, header.exam};
  request.Criteria = models::LinesOf(assessment.Criteria);
  // The list is created before the loop so that there is something to append to, and so that an
  // assessment without pupils sends an empty list, not a missing one.
  request.Students.emplace();
  std::size_t widest = 0;
  for (const auto& pupil : pupils) {
    sheet_client::XLSXStudent student{.Name = pupil.Name};
    // Absence wins over points: an absent pupil's points are neither sent nor counted in widest. A
    // pupil with neither keeps both fields unset, which is how "not assessed yet" is sent.
    if (pupil.Absent) {
      student.Absent = true;
    } else if (pupil.Points) {
      widest = std::max(widest, pupil.Points->size());
      student.Points = pupil.Points;
    }
    request.Students->push_back(std::move(student));
  }
  // Numbers the criteria by the longest row of points. Rows of 3, 5 and 4 points give widest 5 and
  // the criteria "1" to "5"; with no points at all the list stays empty.
  if (!assessment.TemplateID && request.Criteria->empty()) {
    for (std::size_t i = 1; i <= widest; ++i) request.Criteria->push_back(std::to_string(i));
  }
  request.Class = assessment.ClassName;
  request.Template = assessment.TemplateID ? assessment.TemplateName
                                           : Render(language, Phrase{Text::kEarlierPoints});
  // An unreadable date leaves the field unset and does not stop the sheet.
  request.Date = ParseDay(assessment.Date);
  // The notes must be in place before the labels are gathered, because the loop below asks whether
  // they are empty to decide on the note headings.
  request.Notes = {
      .Difficulties =
          assessment.Notes[static_cast<std::size_t>(models::AnalysisNote::kDifficulties)],
      .Causes = assessment.Notes[static_cast<std::size_t>(models::AnalysisNote::kCauses)],
      .Correction = assessment.Notes[static_cast<std::size_t>(models::AnalysisNote::kCorrection)]};
  for (const auto& [key, text] : kLabels) {
    if (request.Notes.Empty() && IsNoteHeading(key)) continue;
    // The placeholders the service fills stay as they are.
    request.Labels.emplace(key, Render(language, Phrase{text}));
  }
  return request;
}

// The last case leaves the switch for the final return. There is no default, so a compiler can
// warn when a new failure is added without a case.
SheetFault FaultOf(sheet_client::Failure failure) {
  switch (failure) {
    case sheet_client::Failure::kNoAnswer:
      return SheetFault::kNoAnswer;
    case sheet_client::Failure::kRefused:
      return SheetFault::kRefused;
    case sheet_client::Failure::kNotAWorkbook:
      break;
  }
  return SheetFault::kNotAWorkbook;
}

// Only kNotRead and kRefused have separate words for the summary; the other two faults read the
// same for both documents.
Text FaultText(SheetFault fault, bool summary) {
  switch (fault) {
    case SheetFault::kNotRead:
      return summary ? Text::kSummaryNotRead : Text::kSheetNotRead;
    case SheetFault::kNoAnswer:
      return Text::kSheetNoAnswer;
    case SheetFault::kRefused:
      return summary ? Text::kSummaryRefused : Text::kSheetRefused;
    case SheetFault::kNotAWorkbook:
      break;
  }
  return Text::kSheetNotAWorkbook;
}

// The fault is passed as a text entry and not as rendered words, because the language is not known
// here.
Reply MarkSheetFailed(SheetFault fault, std::int64_t assessment_id) {
  Reply reply = MarkSheetNotDelivered(assessment_id);
  reply.text.insert(reply.text.begin(),
                    Phrase{Text::kSheetServiceFailed, {{"error", FaultText(fault, false)}}});
  return reply;
}

InlineRows ResendSheetKeyboard(std::int64_t assessment_id) {
  return {
      {Button{{Text::kResendSheetButton}, vocab::WithID(vocab::kAssessmentSheet, assessment_id)}}};
}

std::string MarkSheetCaption(Language language, std::string_view class_name, std::int64_t class_id,
                             std::size_t students, std::string_view template_name,
                             std::int64_t template_id) {
  // Renders the whole caption for a given pair of names, so that the same phrase serves for the
  // first try, for measuring the fixed words and for the shortened result.
  auto build = [&](std::string_view cls, std::string_view tpl) {
    return Render(language, Phrase{Text::kCaption,
                                   {{"class_name", cls},
                                    {"class_id", class_id},
                                    {"count", static_cast<std::int64_t>(students)},
                                    {"template_name", tpl},
                                    {"template_id", template_id}}});
  };
  std::string caption = build(class_name, template_name);
  if (common::Utf16Length(caption) <= kCaptionLimit) return caption;
  // Share the room left by the fixed words between the two names: a short name
  // keeps all of it and the long one gets the rest.
  std::size_t fixed = common::Utf16Length(build("", ""));
  // The sizes are unsigned, so without this test fixed words longer than the limit would wrap
  // round to a huge room.
  std::size_t room = kCaptionLimit > fixed ? kCaptionLimit - fixed : 0;
  std::size_t class_units = common::Utf16Length(class_name);
  std::size_t template_units = common::Utf16Length(template_name);
  // With a room of 1000, names of 100 and 2000 units get 100 and 900, names of 2000 and 300 get
  // 700 and 300, and two names of 2000 get 500 each. The subtraction cannot wrap, as
  // template_units is at most half the room there.
  std::size_t class_room = room / 2;
  if (class_units <= room / 2) {
    class_room = class_units;
  } else if (template_units <= room / 2) {
    class_room = room - template_units;
  }
  std::size_t template_room = room - class_room;
  return build(common::Shorten(class_name, class_room),
               common::Shorten(template_name, template_room));
}

Reply MarkSheetNotDelivered(std::int64_t assessment_id) {
  return Reply{{{Text::kSheetNotSent}}, ResendSheetKeyboard(assessment_id)};
}

}  // namespace handlers
