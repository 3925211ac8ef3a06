// The readers of stage values and callback data: whatever a stored stage or a
// forged button holds, they read without failing, and what the builders
// write reads back to what went in.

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
    vocab::kStageAddStudents, vocab::kStageRemoveStudents, vocab::kManageClass,
    vocab::kAddStudents,      vocab::kRemoveStudents,      vocab::kDeleteClass,
    vocab::kManageTemplate,   vocab::kDeleteTemplate,      vocab::kConfirmDeleteTemplate,
    vocab::kUseTemplate,      vocab::kAbandonTemplate,
};

void CheckAnyValue(std::string_view value) {
  Check(vocab::LastFieldID(value) == common::ParseInt64OrZero(vocab::LastFieldText(value)),
        "LastFieldID reads LastFieldText");
  auto position = vocab::ParseScoresStage(value);
  auto pieces = common::Split(value, "_");
  Check(position.complete == (pieces.size() >= 4), "complete means all three fields were there");
  Check(position.template_id == common::ParseInt64OrZero(position.template_id_text) &&
            position.class_id == common::ParseInt64OrZero(position.class_id_text),
        "the identifiers are the texts read");
}

void CheckBuilt(FuzzedDataProvider& provider) {
  auto id = provider.ConsumeIntegral<std::int64_t>();
  auto index = provider.ConsumeIntegral<std::int64_t>();
  auto count = provider.ConsumeIntegral<std::int64_t>();
  std::string template_text = provider.ConsumeRandomLengthString(32);
  std::string class_text = provider.ConsumeRandomLengthString(32);

  for (std::string_view prefix : kIdPrefixes) {
    Check(vocab::LastFieldID(vocab::WithID(prefix, id)) == id, "a built identifier reads back");
  }
  Check(vocab::LastFieldID(vocab::ChooseClassStage(std::to_string(id))) == id,
        "the class choice stage gives its template back");

  auto stage = vocab::ScoresStage(std::to_string(id), class_text, index, count);
  auto position = vocab::ParseScoresStage(stage);
  if (class_text.find('_') == std::string::npos) {
    Check(position.complete && position.template_id == id && position.class_id_text == class_text &&
              position.index == index,
          "a score-entry stage reads back");
  }
  // Identifiers come from the store as digits, but the stage also carries
  // whatever text it was built from; reading it must not fail.
  (void)vocab::ParseScoresStage(vocab::ScoresStage(template_text, class_text, index, count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckAnyValue(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  CheckBuilt(provider);
  return 0;
}
