/*
 * Turns template records into the replies that show them: a numbered list with a button per
 * template, and a card with the criteria and the actions on one template. Nothing is read from the
 * database here. The buttons carry template IDs in their callback data, which is how a later press
 * names its template.
 */
#include "handlers/template_screens.h"

#include "common/json.h"
#include "common/text.h"
#include "handlers/menu.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

// The view points into the template's own string, so it must not outlive tmpl.
std::string_view HeaderEntry(const models::Template& tmpl, std::size_t index) {
  return index < tmpl.Header.size() ? std::string_view(tmpl.Header[index]) : std::string_view();
}

}  // namespace

Reply TemplatesScreen(const std::vector<models::Template>& templates) {
  Reply screen{{{Text::kTemplatesHeader}}};
  InlineRows keyboard = {{Button{{Text::kAddTemplateButton}, std::string(vocab::kAddTemplate)},
                          Button{{Text::kAssessmentsButton}, std::string(vocab::kAssessments)}}};
  if (templates.empty()) screen.text.push_back({Text::kNoTemplates});
  std::int64_t position = 0;
  for (const auto& tmpl : templates) {
    // "number" is the place in the list, counted from 1, while "id" is the key the button carries:
    // a first template with ID 42 shows as number 1 and its button sends 42.
    screen.text.push_back(
        {Text::kTemplateLine, {{"number", ++position}, {"name", tmpl.Name}, {"id", tmpl.ID}}});
    keyboard.push_back({Button{{Text::kManageButton, {{"name", tmpl.Name}, {"id", tmpl.ID}}},
                               vocab::WithID(vocab::kManageTemplate, tmpl.ID)}});
  }
  screen.keyboard = std::move(keyboard);
  return screen;
}

InlineRows TemplateCardKeyboard(std::int64_t templateID) {
  // The last row is the first one of ReturnToTemplatesKeyboard, which therefore must not be empty.
  return {
      {Button{{Text::kUseTemplateButton}, vocab::WithID(vocab::kUseTemplate, templateID)}},
      {Button{{Text::kDeleteTemplateButton}, vocab::WithID(vocab::kDeleteTemplate, templateID)}},
      {Button{{Text::kAssessmentsButton}, vocab::WithID(vocab::kTemplateAssessments, templateID)}},
      ReturnToTemplatesKeyboard().front()};
}

common::Result<Reply> TemplateCardScreen(const models::Template& tmpl, std::int64_t templateID) {
  // The shared decoder reads a JSON null as an empty list; the card shows
  // only an actual array.
  if (common::TrimSpace(tmpl.Criteria) == "null") {
    return common::Fail(common::ErrorKind::kJson, "cannot decode JSON null into a list");
  }
  ASSIGN_OR_RETURN(auto criteria, common::json::DecodeStringArray(tmpl.Criteria));
  Reply screen{{{Text::kTemplateCard,
                 {{"name", tmpl.Name},
                  {"grade", HeaderEntry(tmpl, 0)},
                  {"quarter", HeaderEntry(tmpl, 1)},
                  {"exam_type", HeaderEntry(tmpl, 2)},
                  {"id", tmpl.ID}}}}};
  for (const auto& criterion : criteria) {
    screen.text.push_back({Text::kCriterionLine, {{"criterion", criterion}}});
  }
  screen.keyboard = TemplateCardKeyboard(templateID);
  return screen;
}

}  // namespace handlers
