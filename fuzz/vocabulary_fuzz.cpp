// The readers of stage values and callback data: whatever a stored stage or a
// forged button holds, they read without failing, and whatever a builder
// writes, the reader the update loop uses on it gives back what went in.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "common/text.h"
#include "handlers/vocabulary.h"

namespace {

using fuzz::Check;
namespace vocab = handlers::vocab;

// The prefixes whose identifier is read back as the last field.
constexpr std::string_view kIdPrefixes[] = {
    vocab::kStageAddStudents,
    vocab::kStageRemoveStudents,
    vocab::kManageClass,
    vocab::kAddStudents,
    vocab::kRemoveStudents,
    vocab::kDeleteClass,
    vocab::kManageTemplate,
    vocab::kDeleteTemplate,
    vocab::kConfirmDeleteTemplate,
    vocab::kUseTemplate,
    vocab::kAbandonTemplate,
    vocab::kClassAssessments,
    vocab::kTemplateAssessments,
    vocab::kAssessment,
    vocab::kAssessmentSheet,
    vocab::kCorrectAssessment,
    vocab::kContinueAssessment,
    vocab::kDeleteAssessment,
    vocab::kConfirmDeleteAssessment,
};

// The stages and buttons that name one pupil of an assessment.
constexpr std::string_view kStagePrefixes[] = {vocab::kStageAssessmentScores,
                                               vocab::kStageCorrectPoints};
constexpr std::string_view kPupilPrefixes[] = {vocab::kPreviousPupil, vocab::kAbsentPupil,
                                               vocab::kCorrectPupil};

// A stored stage or a callback datum is whatever bytes reached us.
void ReadAnyValue(std::string_view value) {
  std::string last = vocab::LastFieldText(value);
  Check(value.find(last) != std::string_view::npos, "the last field is a piece of the value");
  (void)vocab::LastFieldID(value);
  for (std::string_view prefix : kStagePrefixes) {
    auto pupil = vocab::ParseAssessmentStage(prefix, value);
    Check(!pupil ||
              vocab::ParseAssessmentStage(prefix, vocab::AssessmentStage(prefix, *pupil)) == pupil,
          "a pupil read from any stage is written and read back the same");
  }
  for (std::string_view prefix : kPupilPrefixes) (void)vocab::ParsePupilData(prefix, value);
  (void)vocab::ParseResendSheetData(value);
  // A summary's button: read back only as the bot writes one, so no other
  // text reaches the store's reads.
  if (auto summary = vocab::ParseSchoolSummaryData(value)) {
    Check(vocab::SchoolSummaryData(*summary) == value,
          "a summary's button is read only when it is one the bot writes");
    Check(value.size() <= 64, "a summary's button fits Telegram's 64 bytes");
    Check(summary->Year() >= 0 && summary->Year() <= 9999, "a summary's year is a year");
  }
}

// A text the readers can give back whole: one field, with no white space
// around or inside it.
bool IsOneField(const std::string& text) {
  auto fields = common::Fields(text);
  return fields.size() == 1 && fields[0] == text;
}

void ReadBackBuilt(FuzzedDataProvider& provider) {
  auto id = provider.ConsumeIntegral<std::int64_t>();
  auto class_id = provider.ConsumeIntegral<std::int64_t>();
  auto index = provider.ConsumeIntegral<std::int64_t>();
  std::string id_text = provider.ConsumeRandomLengthString(32);

  for (std::string_view prefix : kIdPrefixes) {
    Check(vocab::LastFieldID(vocab::WithID(prefix, id)) == id, "a built identifier reads back");
    if (IsOneField(id_text)) {
      Check(vocab::LastFieldText(vocab::WithID(prefix, id_text)) == id_text,
            "an identifier built from its text reads back as that text");
    }
  }
  Check(vocab::LastFieldID(vocab::ChooseClassStage(std::to_string(id))) == id,
        "the class choice stage gives its template back");
  if (IsOneField(id_text)) {
    Check(vocab::LastFieldText(vocab::ChooseClassStage(id_text)) == id_text,
          "the class choice stage gives its template's text back");
  }

  vocab::PupilRef pupil{id, index};
  for (std::string_view prefix : kStagePrefixes) {
    Check(vocab::ParseAssessmentStage(prefix, vocab::AssessmentStage(prefix, pupil)) == pupil,
          "an assessment's stage gives its assessment and position back");
  }
  Check(!vocab::ParseAssessmentStage(vocab::kStageCorrectPoints,
                                     vocab::AssessmentStage(vocab::kStageAssessmentScores, pupil)),
        "a score-entry stage is never read as a correction's");
  for (std::string_view prefix : kPupilPrefixes) {
    std::string data = vocab::PupilData(prefix, pupil);
    Check(vocab::ParsePupilData(prefix, data) == pupil,
          "a pupil's button gives its assessment and position back");
    Check(data.size() <= 64, "a pupil's button fits Telegram's 64 bytes");
  }
  auto ids = vocab::ParseResendSheetData(vocab::ResendSheetData(id, class_id));
  Check(ids && ids->template_id == id && ids->class_id == class_id,
        "the older resend button gives its template and class back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadAnyValue(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  ReadBackBuilt(provider);
  return 0;
}
