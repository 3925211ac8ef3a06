/*
 * Builds the question put to a teacher for one pupil, with its keyboard, and the replies for when
 * it cannot be asked. ReadAssessment fetches the assessment and its pupils, AssessmentUnusable
 * turns a failed read or a bad position into an Outcome, and PupilQuestion then makes the Reply.
 * That order matters, because PupilQuestion indexes the pupils without checking the position.
 */
#include "handlers/pupil_question.h"

#include "db/assessments.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

std::string TemplateIDText(const models::Assessment& assessment) {
  return assessment.TemplateID ? std::to_string(*assessment.TemplateID) : std::string();
}

}  // namespace

std::string PointsShown(const std::vector<std::int64_t>& points) {
  std::string shown;
  for (std::int64_t point : points) {
    if (!shown.empty()) shown += ", ";
    shown += std::to_string(point);
  }
  return shown;
}

// No saved points give an empty string, the same as an empty list.
std::string PointsShown(const models::Pupil& pupil) {
  return PointsShown(pupil.Points.value_or(std::vector<std::int64_t>()));
}

// An absence is shown in preference to points when a pupil has both; a pupil with neither gets the
// bare question.
std::vector<Phrase> ScoresQuestion(const models::Pupil& pupil) {
  std::vector<Phrase> text = {{Text::kScoresQuestion, {{"name", pupil.Name}}}};
  if (pupil.Absent) {
    text.push_back({Text::kSavedAbsent});
  } else if (pupil.Points) {
    std::string shown = PointsShown(pupil);
    text.push_back({Text::kSavedPoints, {{"points", shown}}});
  }
  return text;
}

// The position is used both as an index into pupils and in the button data, so it must be from 0
// to below pupils.size(). The phrases in before come ahead of the question.
Reply PupilQuestion(const models::Assessment& assessment, const std::vector<models::Pupil>& pupils,
                    std::int64_t position, std::vector<Phrase> before) {
  auto text = std::move(before);
  auto question = ScoresQuestion(pupils[static_cast<std::size_t>(position)]);
  text.insert(text.end(), question.begin(), question.end());
  return Reply{std::move(text), QuestionKeyboard({assessment.ID, position}, assessment)};
}

Reply OpeningQuestion(const models::Assessment& assessment,
                      const std::vector<models::Pupil>& pupils, std::int64_t position) {
  // False keeps the header above the criteria.
  return PupilQuestion(assessment, pupils, position, CriteriaListing(assessment.Criteria, false));
}

InlineRows QuestionKeyboard(vocab::PupilRef pupil, const models::Assessment& assessment) {
  std::vector<Button> row;
  // Position 0 is the first pupil, with nobody to go back to.
  if (pupil.position > 0) {
    row.push_back(
        Button{{Text::kPreviousPupilButton}, vocab::PupilData(vocab::kPreviousPupil, pupil)});
  }
  row.push_back(Button{{Text::kAbsentButton}, vocab::PupilData(vocab::kAbsentPupil, pupil)});
  InlineRows rows = {
      std::move(row),
      {Button{{Text::kPupilsLeftButton}, vocab::PupilData(vocab::kPupilsLeft, pupil)},
       Button{{Text::kSheetNowButton}, vocab::PupilData(vocab::kSheetNow, pupil)}}};
  // Earlier points have no template card to go back to: their assessment's
  // card stands in for it.
  if (!assessment.TemplateID) {
    rows.push_back(
        {Button{{Text::kReturnBackDot}, vocab::WithID(vocab::kAssessment, assessment.ID)}});
    return rows;
  }
  auto back = UseTemplateReturnKeyboard(TemplateIDText(assessment));
  rows.insert(rows.end(), back.begin(), back.end());
  return rows;
}

InlineRows UseTemplateReturnKeyboard(std::string_view template_id_text) {
  return {
      {Button{{Text::kReturnBackDot}, vocab::WithID(vocab::kManageTemplate, template_id_text)}}};
}

// With for_error the header is left out, so the lines can follow an error's own text.
std::vector<Phrase> CriteriaListing(const std::vector<models::Criterion>& criteria,
                                    bool for_error) {
  std::vector<Phrase> text;
  if (!for_error) text.push_back({Text::kCriteriaHeader});
  for (const auto& criterion : criteria) {
    text.push_back({Text::kCriterionLine, {{"criterion", criterion.line}}});
  }
  return text;
}

DeliverSheet SheetOf(const models::Assessment& assessment, bool templates_after) {
  return DeliverSheet{.assessment_id = assessment.ID,
                      .template_id = assessment.TemplateID.value_or(0),
                      .class_id = assessment.ClassID,
                      .class_name = assessment.ClassName,
                      .template_name = assessment.TemplateName,
                      .students = static_cast<std::size_t>(assessment.Pupils),
                      .templates_after = templates_after};
}

// Nothing means the read can be used: both parts are present and position is an index into the
// pupils. A missing assessment or a position outside the list leads to the main stage with
// kEntryLost, while other failed reads are reported as something gone wrong and logged, with no
// stage set here.
std::optional<Outcome> AssessmentUnusable(const AssessmentRead& read, std::int64_t position) {
  auto lost = [] {
    return Outcome{.stage = std::string(vocab::kStageMain),
                   .actions = {Send{Say(Text::kEntryLost)}},
                   .write_failure_log = WriteFailed::Silent()};
  };
  // Must come before the test of pupils, which ReadAssessment does not fill when this read fails;
  // otherwise the real error would be missed.
  if (!read.assessment) {
    if (read.assessment.error().kind == common::ErrorKind::kNoRow) return lost();
    return Outcome{.actions = {Send{Say(Text::kSomethingWentWrong), SendFailed::Silent()},
                               LogFailedRead(read.assessment.error())}};
  }
  if (!read.pupils) {
    return Outcome{.actions = {Send{Say(Text::kSomethingWentWrong), SendFailed::Silent()},
                               LogFailedRead(read.pupils.error())}};
  }
  // With 25 pupils, 24 is the last good position and 25 is lost; an empty list loses every
  // position. The sign is tested before the cast to an unsigned type.
  if (position < 0 || static_cast<std::size_t>(position) >= read.pupils->size()) return lost();
  return std::nullopt;
}

AssessmentRead ReadAssessment(db::Reader db, std::int64_t user, std::int64_t assessment_id) {
  AssessmentRead read{.assessment = db::GetAssessment(db, user, assessment_id)};
  // The second query is skipped after a failed first one, so pupils says nothing about the
  // database unless assessment holds a value.
  if (read.assessment) read.pupils = db::GetPupils(db, user, assessment_id);
  return read;
}

}  // namespace handlers
