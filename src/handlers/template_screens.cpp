/*
 * Builds the template list and the card of one template as replies, text and keyboard together,
 * from records the caller has already read. Buttons carry a template's ID in their data, which is
 * how a press finds its template again.
 */
#include "handlers/template_screens.h"

#include "common/text.h"
#include "handlers/menu.h"
#include "handlers/vocabulary.h"

namespace handlers {

// Lines and button rows are added in the same pass, so the buttons follow the order of the
// numbered lines. An empty list still gets the top row, with a phrase saying there are no
// templates.
Reply TemplatesScreen(const std::vector<models::Template>& templates) {
  Reply screen{{{Text::kTemplatesHeader}}};
  InlineRows keyboard = {{Button{{Text::kAddTemplateButton}, std::string(vocab::kAddTemplate)},
                          Button{{Text::kAssessmentsButton}, std::string(vocab::kAssessments)}}};
  if (templates.empty()) screen.text.push_back({Text::kNoTemplates});
  std::int64_t position = 0;
  for (const auto& tmpl : templates) {
    // Russian and Kazakh show the grade, the quarter and the exam type beside
    // the name; the English keeps its words.
    std::vector<Arg> header = {
        {"grade", tmpl.Header.grade}, {"quarter", tmpl.Header.quarter}, {"exam", tmpl.Header.exam}};
    // Numbering starts at 1, as position is raised before use. The number is only for display; the
    // button below uses the ID.
    std::vector<Arg> line = {{"number", ++position}, {"name", tmpl.Name}, {"id", tmpl.ID}};
    std::vector<Arg> button = {{"name", tmpl.Name}, {"id", tmpl.ID}};
    // Copied, not moved, because the same header values go into the button's arguments next.
    line.insert(line.end(), header.begin(), header.end());
    button.insert(button.end(), header.begin(), header.end());
    screen.text.push_back({Text::kTemplateLine, std::move(line)});
    keyboard.push_back({Button{{Text::kManageTemplateButton, std::move(button)},
                               vocab::WithID(vocab::kManageTemplate, tmpl.ID)}});
  }
  screen.keyboard = std::move(keyboard);
  return screen;
}

// Edit and Copy share a row. The last row is the first of ReturnToTemplatesKeyboard, which must
// therefore not be empty.
InlineRows TemplateCardKeyboard(std::int64_t templateID) {
  return {
      {Button{{Text::kUseTemplateButton}, vocab::WithID(vocab::kUseTemplate, templateID)}},
      {Button{{Text::kDeleteTemplateButton}, vocab::WithID(vocab::kDeleteTemplate, templateID)}},
      {Button{{Text::kAssessmentsButton}, vocab::WithID(vocab::kTemplateAssessments, templateID)}},
      {Button{{Text::kEditTemplateButton}, vocab::WithID(vocab::kEditTemplate, templateID)},
       Button{{Text::kCopyTemplateButton}, vocab::WithID(vocab::kCopyTemplate, templateID)}},
      ReturnToTemplatesKeyboard().front()};
}

// Only absent criteria fail; a list that is present but empty gives a card with no criterion
// lines. The text shows the record's own ID, while the buttons use templateID, so callers should
// pass the ID they read the template by.
common::Result<Reply> TemplateCardScreen(const models::Template& tmpl, std::int64_t templateID) {
  // A template is shown once made, its criteria its second step; the log
  // keeps the words it has always had for one that is not.
  if (!tmpl.Criteria) return common::Fail(common::ErrorKind::kJson, "unexpected end of JSON input");
  Reply screen{{{Text::kTemplateCard,
                 {{"name", tmpl.Name},
                  {"grade", tmpl.Header.grade},
                  {"quarter", tmpl.Header.quarter},
                  {"exam_type", tmpl.Header.exam},
                  {"id", tmpl.ID}}}}};
  for (const auto& criterion : *tmpl.Criteria) {
    screen.text.push_back({Text::kCriterionLine, {{"criterion", criterion.line}}});
  }
  screen.keyboard = TemplateCardKeyboard(templateID);
  return screen;
}

}  // namespace handlers
