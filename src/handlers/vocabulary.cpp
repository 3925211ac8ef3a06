#include "handlers/vocabulary.h"

#include "common/text.h"

namespace handlers::vocab {

std::string WithID(std::string_view prefix, std::int64_t id) {
  return std::string(prefix) + std::to_string(id);
}

std::string WithID(std::string_view prefix, std::string_view id_text) {
  return std::string(prefix) + std::string(id_text);
}

std::string ChooseClassStage(std::string_view template_id_text) {
  return std::string(kStageChooseClass) + " " + std::string(template_id_text);
}

std::string ScoresStage(std::string_view template_id_text, std::string_view class_id_text,
                        std::int64_t index, std::int64_t count) {
  return std::string(kStageScores) + std::string(template_id_text) + "_" +
         std::string(class_id_text) + "_" + std::to_string(index) + "_" + std::to_string(count);
}

std::string LastFieldText(std::string_view value) { return common::LastField(value); }

std::int64_t LastFieldID(std::string_view value) {
  return common::ParseInt64OrZero(common::LastField(value));
}

std::string ResendSheetData(std::int64_t template_id, std::int64_t class_id) {
  return std::string(kResendSheet) + std::to_string(template_id) + " " + std::to_string(class_id);
}

std::optional<SheetIDs> ParseResendSheetData(std::string_view data) {
  auto fields = common::Fields(data);
  if (fields.size() < 2) return std::nullopt;
  auto template_id = common::ParseInt64(fields[fields.size() - 2]);
  auto class_id = common::ParseInt64(fields.back());
  if (!template_id || !class_id) return std::nullopt;
  return SheetIDs{*template_id, *class_id};
}

ScoresPosition ParseScoresStage(std::string_view stage) {
  auto pieces = common::Split(stage, "_");
  ScoresPosition position;
  position.complete = pieces.size() >= 4;
  if (pieces.size() > 1) position.template_id_text = pieces[1];
  if (pieces.size() > 2) position.class_id_text = pieces[2];
  position.template_id = common::ParseInt64OrZero(position.template_id_text);
  position.class_id = common::ParseInt64OrZero(position.class_id_text);
  if (pieces.size() > 3) position.index = common::ParseInt64OrZero(pieces[3]);
  return position;
}

}  // namespace handlers::vocab
