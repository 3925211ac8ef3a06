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
    vocab::kStageAddStudents, vocab::kStageRemoveStudents, vocab::kManageClass,
    vocab::kAddStudents,      vocab::kRemoveStudents,      vocab::kDeleteClass,
    vocab::kManageTemplate,   vocab::kDeleteTemplate,      vocab::kConfirmDeleteTemplate,
    vocab::kUseTemplate,      vocab::kAbandonTemplate,
};

// A stored stage or a callback datum is whatever bytes reached us.
void ReadAnyValue(std::string_view value) {
  std::string last = vocab::LastFieldText(value);
  Check(value.find(last) != std::string_view::npos, "the last field is a piece of the value");
  (void)vocab::LastFieldID(value);
  (void)vocab::ParseScoresStage(value);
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
  auto count = provider.ConsumeIntegral<std::int64_t>();
  std::string id_text = provider.ConsumeRandomLengthString(32);
  std::string class_text = provider.ConsumeRandomLengthString(32);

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

  auto built = vocab::ParseScoresStage(
      vocab::ScoresStage(std::to_string(id), std::to_string(class_id), index, count));
  Check(built.complete && built.template_id == id && built.class_id == class_id &&
            built.index == index,
        "a score-entry stage gives its template, class and position back");

  // The texts are copied as they were read; only the separator cannot be in them.
  if (id_text.find('_') == std::string::npos && class_text.find('_') == std::string::npos) {
    auto copied = vocab::ParseScoresStage(vocab::ScoresStage(id_text, class_text, index, count));
    Check(copied.complete && copied.template_id_text == id_text &&
              copied.class_id_text == class_text && copied.index == index,
          "a score-entry stage gives the texts it was built from back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadAnyValue(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  ReadBackBuilt(provider);
  return 0;
}
