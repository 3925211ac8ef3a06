#include "handlers/template_screens.h"

#include "common/json.h"
#include "common/text.h"
#include "db/templates.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

std::string_view HeaderEntry(const models::Template& tmpl, std::size_t index) {
  return index < tmpl.Header.size() ? std::string_view(tmpl.Header[index]) : std::string_view();
}

}  // namespace

ScreenPart TemplatesScreen(const std::vector<models::Template>& templates) {
  ScreenPart screen;
  screen.keyboard.push_back({{"Add Template", std::string(vocab::kAddTemplate)}});
  screen.text = kTemplatesHeader;
  if (templates.empty()) {
    screen.text += kNoTemplates;
    return screen;
  }
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const auto& tmpl = templates[i];
    std::string id = std::to_string(tmpl.ID);
    screen.text += "\t\t" + std::to_string(i + 1) + ") Name: " + tmpl.Name + " - ID: " + id + "\n";
    screen.keyboard.push_back(
        {{"Manage " + tmpl.Name + " - ID: " + id, vocab::WithID(vocab::kManageTemplate, tmpl.ID)}});
  }
  return screen;
}

telegram::InlineKeyboard TemplateCardKeyboard(std::int64_t templateID) {
  return {{{"Use Template", vocab::WithID(vocab::kUseTemplate, templateID)}},
          {{"Delete Template", vocab::WithID(vocab::kDeleteTemplate, templateID)}},
          {{"Return back", std::string(vocab::kReturnToTemplates)}}};
}

common::Result<ScreenPart> TemplateCardScreen(const models::Template& tmpl,
                                              std::int64_t templateID) {
  // The shared decoder reads a JSON null as an empty list; the card shows
  // only an actual array.
  if (common::TrimSpace(tmpl.Criteria) == "null") {
    return common::Fail(common::ErrorKind::kJson, "cannot decode JSON null into a list");
  }
  auto criteria = common::json::DecodeStringArray(tmpl.Criteria);
  if (!criteria) return common::Fail(criteria.error());
  ScreenPart screen;
  screen.text = std::string(kTemplateHeader) + "\tName: " + tmpl.Name;
  screen.text += "\n\tGrade: " + std::string(HeaderEntry(tmpl, 0));
  screen.text += "\n\tQuarter: " + std::string(HeaderEntry(tmpl, 1));
  screen.text += "\n\tExam Type: " + std::string(HeaderEntry(tmpl, 2));
  screen.text += "\n\tID: " + std::to_string(tmpl.ID);
  screen.text += "\n\tCriteria:\n";
  for (const auto& criterion : *criteria) screen.text += "\t\t" + criterion + "\n";
  screen.keyboard = TemplateCardKeyboard(templateID);
  return screen;
}

common::Status ShowTemplates(std::int64_t chatID, const Context& ctx) {
  auto templates = db::GetTemplatesByUserID(ctx.db, chatID);
  if (!templates) return common::Fail(templates.error());
  auto screen = TemplatesScreen(*templates);
  return SendScreen(ctx.bot, chatID, screen.text, screen.keyboard);
}

common::Status ShowTemplate(std::int64_t chatID, const Context& ctx, std::int64_t templateID) {
  auto tmpl = db::GetTemplateByUserID(ctx.db, chatID, templateID);
  if (!tmpl) return common::Fail(tmpl.error());
  auto screen = TemplateCardScreen(*tmpl, templateID);
  if (!screen) return common::Fail(screen.error());
  return SendScreen(ctx.bot, chatID, screen->text, screen->keyboard);
}

}  // namespace handlers
