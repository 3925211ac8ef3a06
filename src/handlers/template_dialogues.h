#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/request.h"
#include "models/records.h"
#include "telegram/client.h"
#include "telegram/types.h"

namespace handlers {

// The header prompt in its two wordings: A on entry and after a grade that is
// not a number, B after an answer of the wrong number of lines.
inline constexpr std::string_view kHeaderPromptA =
    "*Please enter the following template information:\n*Enter each value on a new line, in this "
    "exact order:\n\tName\n\tGrade (e.g. 6, 7, 11)\n\tQuarter (e.g. 1, 3)\n\tExam type (e.g. "
    "1-BSB, CHSB, 2-BSB)";
inline constexpr std::string_view kHeaderPromptB =
    "*Please enter the following template information:\n*Enter each value on a new line, in this "
    "exact order:\n\tName\n\tGrade (e.g. 6, 7, 11)\n\tQuarter (e.g. 1, 4)\n\tExam type (e.g. "
    "1-BSB, CHSB, 2-BSB)";
inline constexpr std::string_view kCriteriaPrompt =
    "Enter the criteria in the following format, one per line:\n\t<Criteria name> "
    "<Points>\n\tFor example:\n\tWriting 10\n\tSpeaking 10\n\tGrammar 5";

// A multi-line answer: the whole text trimmed, then split at every line break.
std::vector<std::string> AnswerLines(std::string_view text);

// The header answer read: a template to store, or the prompt to ask again with.
struct HeaderAnswer {
  std::optional<models::Template> tmpl;  // Name and Header filled
  std::string_view reprompt;             // set when tmpl is not
};
HeaderAnswer ReadHeaderAnswer(std::string_view text);

// One criterion line: after trimming it, exactly two pieces around single
// blanks, the second an integer.
bool IsCriterionLine(std::string_view line);
// Every line is a criterion line; an answer with no valid line is refused.
bool AreCriteriaLines(const std::vector<std::string>& lines);

// The "Return back" under a refused criteria list, carrying the half-made template.
telegram::InlineKeyboard AbandonTemplateKeyboard(std::string_view template_id_text);
// "Yes" and "No" of the deletion confirmation.
telegram::InlineKeyboard DeleteConfirmationKeyboard(std::string_view template_id_text);
// "Return back" to the card when the confirmation can't be set up.
telegram::InlineKeyboard BackToTemplateKeyboard(std::string_view template_id_text);
std::string DeleteConfirmationText(std::string_view template_id_text);

// Text steps, chosen by the stage.
void AddTemplateHeaderStep(const Request& request, const Context& ctx);
void AddTemplateCriteriaStep(const Request& request, const Context& ctx);

// Button steps, chosen by the callback data.
void AddTemplatePrompt(const Request& request, const Context& ctx);
void ReturnToTemplates(const Request& request, const Context& ctx);
void ManageTemplate(const Request& request, const Context& ctx);
void ConfirmTemplateDeletion(const Request& request, const Context& ctx);
void DeleteConfirmedTemplate(const Request& request, const Context& ctx);
// Leaves template creation from a refused criteria list: the half-made
// template goes (one with criteria never does), then the template list.
void AbandonTemplate(const Request& request, const Context& ctx);

}  // namespace handlers
