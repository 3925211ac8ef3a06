/*
 * Writes the stages and button data that carry IDs from one message to the next, and reads them
 * back. A format is a prefix followed by its fields, parted by a blank in button data and by an
 * underscore in the stages that name a pupil. The Parse functions return nothing for text of
 * another shape, so callers can ignore what is not theirs. Writer and parser of a format must
 * change together. Template parts borrow the pupil formats, with the part's number in place of the
 * position.
 */
#include "handlers/vocabulary.h"

#include "common/text.h"
#include "handlers/school_groups.h"

namespace handlers::vocab {

std::string WithID(std::string_view prefix, std::int64_t id) {
  return std::string(prefix) + std::to_string(id);
}

// Copies the ID as it came, without testing that it is a number.
std::string WithID(std::string_view prefix, std::string_view id_text) {
  return std::string(prefix) + std::string(id_text);
}

// The blank makes the ID the last field, which is how LastFieldText finds it in the stage again.
std::string ChooseClassStage(std::string_view template_id_text) {
  return std::string(kStageChooseClass) + " " + std::string(template_id_text);
}

std::string LastFieldText(std::string_view value) { return common::LastField(value); }

// Zero stands for text that is no number as well, so a caller that must tell them apart needs
// another way.
std::int64_t LastFieldID(std::string_view value) {
  return common::ParseInt64OrZero(common::LastField(value));
}

std::string ResendSheetData(std::int64_t template_id, std::int64_t class_id) {
  // The prefix has to end in a blank, or it would run into the template's ID and the parser would
  // find no number there.
  return std::string(kResendSheet) + std::to_string(template_id) + " " + std::to_string(class_id);
}

std::optional<SheetIDs> ParseResendSheetData(std::string_view data) {
  auto fields = common::Fields(data);
  if (fields.size() < 2) return std::nullopt;
  // Counted from the end, so the words of the prefix do not matter. The prefix itself is not
  // compared, so the caller must already know what kind of data this is.
  auto template_id = common::ParseInt64(fields[fields.size() - 2]);
  auto class_id = common::ParseInt64(fields.back());
  if (!template_id || !class_id) return std::nullopt;
  return SheetIDs{*template_id, *class_id};
}

std::string TwoIDs(std::string_view prefix, std::int64_t first, std::int64_t second) {
  return std::string(prefix) + std::to_string(first) + " " + std::to_string(second);
}

std::optional<MovingPupil> ParseTwoIDs(std::string_view prefix, std::string_view value) {
  if (!value.starts_with(prefix)) return std::nullopt;
  auto fields = common::Split(value.substr(prefix.size()), " ");
  if (fields.size() != 2) return std::nullopt;
  auto first = common::ParseInt64(fields[0]);
  auto second = common::ParseInt64(fields[1]);
  if (!first || !second) return std::nullopt;
  return MovingPupil{*first, *second};
}

// Sets no limit on the length; ClassChoiceQuestion measures the result against kMaxCallbackData.
std::string ClassButtonData(std::string_view template_id_text, std::int64_t class_id) {
  return std::string(kClassForTemplate) + std::string(template_id_text) + " " +
         std::to_string(class_id);
}

std::optional<ClassButton> ParseClassButtonData(std::string_view data) {
  if (!data.starts_with(kClassForTemplate)) return std::nullopt;
  auto fields = common::Split(data.substr(kClassForTemplate.size()), " ");
  // The template's ID stays text, so it is tested only for being there: "7 12" gives "7" and 12,
  // while " 12" is refused.
  if (fields.size() != 2 || fields[0].empty()) return std::nullopt;
  auto class_id = common::ParseInt64(fields[1]);
  if (!class_id) return std::nullopt;
  return ClassButton{fields[0], *class_id};
}

// Assessment 12 at position 3 gives the prefix and "12_3". Handlers compare whole stages built
// here with the stage awaited, so equal references must give equal text.
std::string AssessmentStage(std::string_view prefix, PupilRef pupil) {
  return std::string(prefix) + std::to_string(pupil.assessment_id) + "_" +
         std::to_string(pupil.position);
}

std::optional<PupilRef> ParseAssessmentStage(std::string_view prefix, std::string_view stage) {
  if (!stage.starts_with(prefix)) return std::nullopt;
  auto pieces = common::Split(stage.substr(prefix.size()), "_");
  if (pieces.size() != 2) return std::nullopt;
  auto id = common::ParseInt64(pieces[0]);
  auto position = common::ParseInt64(pieces[1]);
  // Only the form is tested, not the range: DecidePreviousPupil and KnownPart set their own bounds
  // on the position.
  if (!id || !position) return std::nullopt;
  return PupilRef{*id, *position};
}

std::string PupilData(std::string_view prefix, PupilRef pupil) {
  return std::string(prefix) + std::to_string(pupil.assessment_id) + " " +
         std::to_string(pupil.position);
}

std::optional<PupilRef> ParsePupilData(std::string_view prefix, std::string_view data) {
  if (!data.starts_with(prefix)) return std::nullopt;
  auto fields = common::Fields(data.substr(prefix.size()));
  if (fields.size() != 2) return std::nullopt;
  auto id = common::ParseInt64(fields[0]);
  auto position = common::ParseInt64(fields[1]);
  if (!id || !position) return std::nullopt;
  return PupilRef{*id, *position};
}

namespace {

std::optional<TemplatePartRef> KnownPart(std::optional<PupilRef> ref) {
  // The bound comes before the cast, which would otherwise make a part out of any number. A
  // reference that failed to parse ends here too, so callers see one kind of failure. A further
  // part would need the bound raised.
  if (!ref || ref->position < 0 || ref->position > 2) return std::nullopt;
  return TemplatePartRef{ref->assessment_id, static_cast<TemplatePart>(ref->position)};
}

}  // namespace

std::string EditTemplateStage(TemplatePartRef ref) {
  // Template 5 with part 1 gives the prefix and "5_1".
  return AssessmentStage(kStageEditTemplate,
                         {ref.template_id, static_cast<std::int64_t>(ref.part)});
}

std::optional<TemplatePartRef> ParseEditTemplateStage(std::string_view stage) {
  return KnownPart(ParseAssessmentStage(kStageEditTemplate, stage));
}

std::string ChangeTemplateData(TemplatePartRef ref) {
  return PupilData(kChangeTemplate, {ref.template_id, static_cast<std::int64_t>(ref.part)});
}

std::optional<TemplatePartRef> ParseChangeTemplateData(std::string_view data) {
  return KnownPart(ParsePupilData(kChangeTemplate, data));
}

namespace {

bool AllDigits(std::string_view text, std::size_t most) {
  return !text.empty() && text.size() <= most &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A code of a text's letters: "x" and eight hexadecimal digits.
bool IsCode(std::string_view text) {
  // The search starts after the "x", and capital letters are refused.
  return text.size() == 9 && text[0] == 'x' &&
         text.find_first_not_of("0123456789abcdef", 1) == std::string_view::npos;
}

}  // namespace

int SummaryRef::Year() const {
  // Takes the group up to its first blank, or all of it when there is none. A group made by
  // ParseSchoolSummaryData has at most four digits there, so the cast loses nothing.
  return static_cast<int>(common::ParseInt64OrZero(group.substr(0, group.find(' '))));
}

std::string SchoolSummaryData(const SummaryRef& summary) {
  // The group already holds three fields with blanks between them, so the data has three fields
  // without a grade and four with one, the two counts the parser accepts.
  std::string data = std::string(kSchoolSummary) + summary.group;
  if (summary.grade) data += " " + *summary.grade;
  return data;
}

std::optional<SummaryRef> ParseSchoolSummaryData(std::string_view data) {
  if (!data.starts_with(kSchoolSummary)) return std::nullopt;
  auto fields = common::Split(data.substr(kSchoolSummary.size()), " ");
  if (fields.size() != 3 && fields.size() != 4) return std::nullopt;
  const std::string& exam = fields[2];
  // The second field must be a single digit from 0 to 4, with its length tested before its first
  // character is read. The exam is one of two set words, "-" or a code.
  bool ok = AllDigits(fields[0], 4) && fields[1].size() == 1 && fields[1][0] >= '0' &&
            fields[1][0] <= '4' &&
            (exam == kSectionExam || exam == kQuarterExam || exam == "-" || IsCode(exam));
  if (fields.size() == 4) {
    const std::string& grade = fields[3];
    ok = ok && (AllDigits(grade, 4) || grade == "-" || IsCode(grade));
  }
  if (!ok) return std::nullopt;
  // Joined again with single blanks, so the group equals the one SchoolSummaryData was given.
  SummaryRef summary{fields[0] + " " + fields[1] + " " + exam, std::nullopt};
  // Without a fourth field the grade stays unset, which differs from the grade "-": the writer
  // leaves out the first and writes the second.
  if (fields.size() == 4) summary.grade = fields[3];
  return summary;
}

}  // namespace handlers::vocab
