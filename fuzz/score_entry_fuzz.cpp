// Score entry: whatever a teacher types at whatever stage, the answer is read
// without failing; points are taken only as one whole number per criterion,
// one a line or two or more on one line, and shown back as typed; a step
// stores only points from 0 up to their criterion's maximum, only for the
// pupil its stage awaits or the one pupil a line names, and a class's batch
// or a name of several pupils stores nothing before a press.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "common/text.h"
#include "db/assessments.h"
#include "db/waiting.h"
#include "handlers/pupil_names.h"
#include "handlers/template_use.h"
#include "handlers/texts.h"
#include "handlers/vocabulary.h"

namespace {

using fuzz::Check;
using handlers::ScoreAnswer;
namespace vocab = handlers::vocab;

constexpr std::int64_t kTeacher = 5'000'000'001;
constexpr std::int64_t kAssessment = 77;

void CheckAnswer(std::string_view text, std::size_t criteria, std::string_view name) {
  ScoreAnswer answer = handlers::ReadScoreAnswer(text, criteria);
  switch (answer.kind) {
    case ScoreAnswer::Kind::kPoints: {
      Check(answer.points.size() == criteria, "one point per criterion");
      auto lines = common::Split(text, "\n");
      if (lines.size() > 1 || criteria == 1) {
        Check(lines.size() == criteria, "points one a line are one line per criterion");
        for (std::size_t i = 0; i < lines.size(); ++i) {
          Check(common::ParseInt64(lines[i]) == answer.points[i], "each line is its number");
        }
      } else {
        // One line of numbers: between them only blanks, tabs and a comma
        // before a blank; the numbers read as typed.
        std::string spaced(text);
        std::replace(spaced.begin(), spaced.end(), '\t', ' ');
        std::size_t comma;
        while ((comma = spaced.find(", ")) != std::string::npos) spaced[comma] = ' ';
        auto fields = common::Split(spaced, " ");
        std::vector<std::int64_t> read;
        for (const auto& field : fields) {
          if (field.empty()) continue;
          auto value = common::ParseInt64(field);
          Check(value.has_value(), "a line of points holds only numbers and separators");
          if (value) read.push_back(*value);
        }
        Check(read == answer.points, "the numbers on the line are the points, in order");
      }
      // What is saved is shown back to the teacher as the same numbers.
      std::string shown;
      for (auto point : answer.points) shown += (shown.empty() ? "" : ", ") + std::to_string(point);
      models::Pupil pupil{0, std::string(name), answer.points, false};
      std::string question =
          handlers::Render(handlers::Language::kEnglish, handlers::ScoresQuestion(pupil));
      Check(question.ends_with("\nSaved now: " + shown), "saved points are shown as typed");
      break;
    }
    case ScoreAnswer::Kind::kAbsent: {
      // "-", or one of the words for absent of the bot's languages.
      std::string word = common::ToLowerLetters(common::TrimSpace(text));
      bool listed = word == "-";
      for (auto language : handlers::kLanguages) {
        auto words = common::Fields(handlers::Words(language, handlers::Text::kAbsentWords));
        listed = listed || std::find(words.begin(), words.end(), word) != words.end();
      }
      Check(listed, "only an absent word is absent");
      Check(answer.points.empty(), "an absent pupil has no points");
      break;
    }
    case ScoreAnswer::Kind::kRefused:
      Check(answer.points.empty(), "a refused answer has no points");
      break;
  }
}

// An assessment of four pupils and two criteria, the stage at any value; the
// last pupil's name is drawn too, so that lines are matched against any name.
void CheckStep(const std::string& stage, const std::string& text, const std::string& name) {
  models::Assessment assessment;
  assessment.ID = kAssessment;
  assessment.UserID = kTeacher;
  assessment.TemplateID = 12;
  assessment.Criteria = models::ReadCriteria({"Writing 10", "Speaking 10"});
  std::vector<models::Pupil> pupils = {{0, "Ann", std::vector<std::int64_t>{1, 2}, false},
                                       {1, "Ben", {}, true},
                                       {2, "Cid", {}, false},
                                       {3, name, {}, false}};
  assessment.Pupils = static_cast<std::int64_t>(pupils.size());
  handlers::Request request;
  request.user = kTeacher;
  request.text = text;
  request.stage = stage;
  auto outcome = handlers::DecideScores(request, {.assessment = assessment, .pupils = pupils});
  if (outcome.writes.empty()) return;
  // The step reads the assessment its stage names; this one stands for it.
  auto awaited = vocab::ParseAssessmentStage(vocab::kStageAssessmentScores, stage);
  Check(awaited && awaited->position >= 0 && awaited->position < assessment.Pupils,
        "only a stage that awaits a pupil of the assessment stores anything");
  Check(outcome.writes.size() == 1, "one answer is one write");
  if (outcome.writes[0].what == db::PutWaitingPoints(kTeacher, {}).what) {
    // Points that wait for a press store nothing yet.
    Check(outcome.stage == vocab::AssessmentStage(vocab::kStageAssessmentWaiting, *awaited),
          "the stage waits for the press");
    return;
  }
  // The awaited pupil's answer, or one line naming exactly one pupil, read
  // as the step reads typed text.
  std::string readable = common::NormalizeTyped(text);
  std::int64_t position = awaited->position;
  ScoreAnswer answer = handlers::ReadScoreAnswer(readable, 2);
  if (answer.kind == ScoreAnswer::Kind::kRefused) {
    auto named = handlers::ReadNamedLine(readable);
    Check(named.has_value() && readable.find('\n') == std::string::npos,
          "only one named line stores for a pupil other than the awaited");
    auto matches = handlers::MatchPupils(named->name, pupils);
    Check(matches.size() == 1, "a named line stores only for the one pupil it names");
    position = matches[0];
    answer = named->absent ? ScoreAnswer{ScoreAnswer::Kind::kAbsent, {}}
                           : handlers::ReadScoreAnswer(named->points, 2);
  }
  // Stored in the assessment read, which in the bot is the one the stage names.
  auto want = answer.kind == ScoreAnswer::Kind::kAbsent
                  ? db::SetPupilAbsent(kTeacher, kAssessment, position)
                  : db::SetPupilPoints(kTeacher, kAssessment, position, answer.points);
  Check(outcome.writes[0] == want, "the answer is stored for the pupil it is for");
  for (auto point : answer.points) {
    Check(point >= 0 && point <= 10, "a stored point is within its criterion's maximum");
  }
  Check(outcome.stage.has_value(), "the stage moves in the same transaction");
}

// A message while a class's table waits for Save: a part of a longer paste
// joins it, keeping every pupil the table had; anything else leaves it to be
// dropped, and a refused part stores nothing and keeps it.
void CheckPart(const std::string& text, const std::string& name, const std::string& tail) {
  models::Assessment assessment{.ID = kAssessment,
                                .UserID = kTeacher,
                                .TemplateID = 12,
                                .Criteria = models::ReadCriteria({"Writing 10", "Speaking 10"}),
                                .Pupils = 4};
  std::vector<models::Pupil> pupils = {
      {0, "Ann", {}, false}, {1, "Ben", {}, false}, {2, "Cid", {}, false}, {3, name, {}, false}};
  const models::WaitingPoints waiting{.ID = 5,
                                      .AssessmentID = kAssessment,
                                      .Entries = {{0, {1, 2}, false}},
                                      .NextRow = 1,
                                      .Tail = tail};
  handlers::Request request;
  request.user = kTeacher;
  request.text = text;
  request.stage = vocab::AssessmentStage(vocab::kStageAssessmentScores, {kAssessment, 0});
  request.points_waiting = true;
  request.update_id = 6;
  auto outcome =
      handlers::DecideScores(request, {.assessment = assessment, .pupils = pupils}, waiting);
  if (!outcome.waiting_kept) return;
  Check(outcome.stage == vocab::AssessmentStage(vocab::kStageAssessmentWaiting, {kAssessment, 0}),
        "a part keeps the stage waiting for the press");
  if (outcome.writes.empty()) return;  // refused: the table waits as it was
  Check(outcome.writes.size() == 1 &&
            outcome.writes[0].what == db::PutWaitingPoints(kTeacher, {}).what,
        "a part stores nothing before the press, only the longer table");
  const std::string& entries = *outcome.writes[0].params[4];
  Check(entries.starts_with("[[0,"), "the table keeps the pupil it had");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  auto criteria = provider.ConsumeIntegralInRange<std::size_t>(0, 4);
  // Up to the longest name a class keeps.
  std::string name = provider.ConsumeRandomLengthString(150);
  std::string stage = provider.ConsumeRandomLengthString(48);
  std::string text = provider.ConsumeRemainingBytesAsString();
  CheckAnswer(text, criteria, name);
  CheckStep(stage, text, name);
  CheckStep(vocab::AssessmentStage(vocab::kStageAssessmentScores,
                                   {kAssessment, static_cast<std::int64_t>(criteria % 3)}),
            text, name);
  CheckPart(text, name, criteria % 2 == 0 ? std::string() : stage);
  return 0;
}
