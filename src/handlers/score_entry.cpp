/*
 * Turns a teacher's answers and button presses into Outcomes: database statements, the next stage
 * and the messages to send, none of which is carried out here. An answer that names one pupil is
 * stored at once through StorePupilAnswer. A name that fits several pupils, or a whole batch, is
 * put aside as waiting points until a button is pressed. Both the scores stage and the waiting
 * stage carry the awaited question, so entry can resume where it was interrupted. Each press is
 * checked against the current stage and data, and a stale one gives an empty Outcome.
 */
#include "handlers/score_entry.h"

#include <algorithm>

#include "common/json.h"
#include "common/text.h"
#include "db/assessments.h"
#include "db/waiting.h"
#include "handlers/pupil_names.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

// An absent pupil counts as answered, so the progress counts and the list of pupils left treat
// absence like points.
bool Done(const models::Pupil& pupil) { return !pupil.Points.empty() || pupil.Absent; }

std::int64_t Count(std::size_t n) { return static_cast<std::int64_t>(n); }

// What a pupil has saved, as the replies show it: "8, 10, 4", or absent.
Arg SavedArg(const models::Pupil& pupil) {
  if (pupil.Absent) return Arg("old", Text::kAbsentValue);
  return Arg("old", PointsShown(pupil));
}

// Makes the in-memory pupil show the answer before any write has run, because the next question is
// chosen from that copy. Points and absence exclude each other: setting one clears the other.
void Apply(models::Pupil& pupil, const ScoreAnswer& answer) {
  pupil.Absent = answer.kind == ScoreAnswer::Kind::kAbsent;
  pupil.Points = pupil.Absent ? std::string() : common::json::EncodeIntArray(answer.points);
}

ScoreAnswer AnswerOf(const models::WaitingEntry& entry) {
  if (entry.Absent) return {ScoreAnswer::Kind::kAbsent, {}};
  return {ScoreAnswer::Kind::kPoints, entry.Points};
}

// Position is -1 while the pupil is still to be picked. A refused answer has no form in an entry,
// so callers turn it away before this; AnswerOf reads the entry back.
models::WaitingEntry EntryOf(std::int64_t position, const ScoreAnswer& answer) {
  return {.Position = position,
          .Points = answer.points,
          .Absent = answer.kind == ScoreAnswer::Kind::kAbsent};
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// Leaves the stage alone, so the teacher's next message is still taken as the answer for the
// awaited pupil.
Send AskAgain(const models::Assessment& assessment, const std::vector<models::Pupil>& pupils,
              vocab::PupilRef awaited, std::vector<Phrase> before = {}) {
  return Send{PupilQuestion(assessment, pupils, awaited.position, std::move(before))};
}

// Once the answers are in pupils: the first pupil still awaited is asked for,
// after the phrases before; with none left the mark sheet comes, after them
// when say_before_sheet.
void MoveOn(Outcome& outcome, const models::Assessment& assessment,
            const std::vector<models::Pupil>& pupils, std::vector<Phrase> before,
            bool say_before_sheet) {
  auto next = FirstAwaited(pupils);
  if (!next) {
    outcome.stage = std::string(vocab::kStageMain);
    // Without say_before_sheet the phrases are dropped here: after a single answer that completes
    // the class, the sheet itself is the acknowledgement.
    if (say_before_sheet) outcome.actions.push_back(Send{Reply{std::move(before)}});
    outcome.actions.push_back(SheetOf(assessment, /*templates_after=*/true));
    return;
  }
  // The stage and the question must name the same position, since a press under the question is
  // accepted only if its data matches the stage.
  outcome.stage = vocab::AssessmentStage(vocab::kStageAssessmentScores, {assessment.ID, *next});
  outcome.actions.push_back(Send{PupilQuestion(assessment, pupils, *next, std::move(before))});
}

// The points waiting now, when they are those a press names and the teacher's
// stage still waits for them: the question they interrupted.
std::optional<vocab::PupilRef> Interrupted(const Request& request, const WaitingRead& read,
                                           std::int64_t waiting_id) {
  // The ID is the update id of the message that created the points, so a button left under an
  // older message no longer matches once other points wait.
  if (!read.waiting || !*read.waiting || (*read.waiting)->ID != waiting_id) return std::nullopt;
  auto awaited = vocab::ParseAssessmentStage(vocab::kStageAssessmentWaiting, request.stage);
  if (!awaited || awaited->assessment_id != (*read.waiting)->AssessmentID) return std::nullopt;
  // Callers dereference the assessment and its pupils with no check of their own, so they depend
  // on this test having passed.
  if (AssessmentUnusable(read.assessment, awaited->position)) return std::nullopt;
  return awaited;
}

std::optional<std::int64_t> WaitingIdAfter(std::string_view prefix, std::string_view data) {
  if (!data.starts_with(prefix)) return std::nullopt;
  return common::ParseInt64(data.substr(prefix.size()));
}

// The waiting points say which assessment to read, so the second read happens only if the first
// found some. A failed or empty first read is kept as it is, and Interrupted turns it away.
WaitingRead ReadWaiting(db::Reader db, std::int64_t user) {
  WaitingRead read{.waiting = db::GetWaitingPoints(db, user)};
  if (read.waiting && *read.waiting) {
    read.assessment = ReadAssessment(db, user, (*read.waiting)->AssessmentID);
  }
  return read;
}

}  // namespace

// Checks neither range nor kind: whatever is not kAbsent is written as points, so refused and
// out-of-range answers must be stopped by the caller.
db::Statement StoreAnswer(std::int64_t user, std::int64_t assessment_id, std::int64_t position,
                          const ScoreAnswer& answer) {
  if (answer.kind == ScoreAnswer::Kind::kAbsent) {
    return db::SetPupilAbsent(user, assessment_id, position);
  }
  return db::SetPupilPoints(user, assessment_id, position,
                            common::json::EncodeIntArray(answer.points));
}

Send BadScoresReply(const models::Assessment& assessment, vocab::PupilRef awaited) {
  std::vector<Phrase> text = {{Text::kBadScores}};
  auto listing = CriteriaListing(Criteria(assessment), true);
  text.insert(text.end(), listing.begin(), listing.end());
  return Send{Reply{std::move(text), QuestionKeyboard(awaited, assessment)}};
}

// position must be a valid index into pupils, as it is used unchecked. It may differ from
// awaited.position when the teacher named another pupil.
Outcome StorePupilAnswer(const Request& request, const models::Assessment& assessment,
                         const std::vector<models::Pupil>& pupils, vocab::PupilRef awaited,
                         std::int64_t position, const ScoreAnswer& answer, bool named,
                         std::vector<db::Statement> extra) {
  const models::Pupil& target = pupils[static_cast<std::size_t>(position)];
  // A refusal returns no writes and no stage, so the same question stays open.
  if (auto fault = PointOutOfRange(Criteria(assessment), answer.points)) {
    Phrase refused =
        named ? Phrase{Text::kRefusedFor, {{"name", target.Name}}} : Phrase{Text::kRefused};
    return {.actions = {AskAgain(assessment, pupils, awaited, {refused, *fault})}};
  }
  // The change goes into a copy. target still refers to the pupil as saved before, which the
  // replacing notice needs, while the count and the next question need the new state.
  std::vector<models::Pupil> after = pupils;
  Apply(after[static_cast<std::size_t>(position)], answer);
  Outcome outcome{.writes = {StoreAnswer(request.user, assessment.ID, position, answer)}};
  outcome.writes.insert(outcome.writes.end(), extra.begin(), extra.end());
  bool absent = answer.kind == ScoreAnswer::Kind::kAbsent;
  // The count is taken after the answer: with 10 of 25 pupils done, a new one gives 11 of 25,
  // while replacing a done pupil's points leaves 10.
  std::vector<Arg> args = {{"name", target.Name},
                           {"number", Count(std::count_if(after.begin(), after.end(), Done))},
                           {"count", Count(after.size())}};
  Text saved = absent ? Text::kAcceptedAbsent : Text::kAccepted;
  if (named && Done(target)) {
    saved = absent ? Text::kAcceptedAbsentReplacing : Text::kAcceptedReplacing;
    args.push_back(SavedArg(target));
  }
  MoveOn(outcome, assessment, after, {{saved, std::move(args)}}, /*say_before_sheet=*/false);
  // Built from pupils rather than after, since a failed write means the new state never came
  // about; the teacher gets the interrupted question again.
  outcome.if_write_failed = std::vector<Action>{
      AskAgain(assessment, pupils, awaited, {{Text::kNothingSaved, {{"name", target.Name}}}})};
  return outcome;
}

// Checks run from form to name to range, and the first failure decides the reply. A single match
// is stored at once; several matches store no points until one is picked.
Outcome DecideNamedLine(const Request& request, const models::Assessment& assessment,
                        const std::vector<models::Pupil>& pupils, vocab::PupilRef awaited,
                        const NamedLine& line) {
  std::string words = Joined(line.name);
  // Shared by the branches below: the expected form comes first, then, where there is one, a
  // message with the particular reason.
  Send malformed = BadScoresReply(assessment, awaited);
  if (!line.absent && line.points.empty()) {
    return {.actions = {malformed, Send{Say(Text::kPointsMissing, {{"words", words}})}}};
  }
  ScoreAnswer answer = line.absent ? ScoreAnswer{ScoreAnswer::Kind::kAbsent, {}}
                                   : ReadScoreAnswer(line.points, Criteria(assessment).size());
  if (answer.kind == ScoreAnswer::Kind::kRefused) return {.actions = {malformed}};
  auto matches = MatchPupils(line.name, pupils);
  if (matches.empty()) {
    return {.actions = {malformed, Send{Say(Text::kNoPupilNamed, {{"words", words}})}}};
  }
  if (matches.size() == 1) {
    return StorePupilAnswer(request, assessment, pupils, awaited, matches[0], answer,
                            /*named=*/true);
  }
  // Checked before offering the choice, so the teacher is not asked to pick a pupil for points
  // that would be refused anyway. No pupil is settled yet, so the typed words stand in for the
  // name.
  if (auto fault = PointOutOfRange(Criteria(assessment), answer.points)) {
    return {.actions = {AskAgain(assessment, pupils, awaited,
                                 {{Text::kRefusedFor, {{"name", words}}}, *fault})}};
  }
  // Several pupils: the points wait for the teacher to pick one. Pupils of
  // the same name show their list numbers.
  models::WaitingPoints waiting{.ID = request.update_id,
                                .AssessmentID = assessment.ID,
                                .Candidates = matches,
                                .Entries = {EntryOf(-1, answer)}};
  InlineRows rows;
  for (std::int64_t position : matches) {
    const auto& pupil = pupils[static_cast<std::size_t>(position)];
    // The count includes the pupil itself, so more than 1 means a namesake. If positions 2, 7 and
    // 9 match and the first two share a name, their buttons show 3 and 8, and the last shows only
    // its name.
    bool shared = std::count_if(matches.begin(), matches.end(), [&](std::int64_t other) {
                    return pupils[static_cast<std::size_t>(other)].Name == pupil.Name;
                  }) > 1;
    Phrase label =
        shared ? Phrase{Text::kPupilButton, {{"number", position + 1}, {"name", pupil.Name}}}
               : Phrase{Text::kPupilNameButton, {{"name", pupil.Name}}};
    // The waiting ID travels in the field that other pupil buttons use for the assessment ID;
    // DecidePupilPicked reads it back from there.
    rows.push_back({Button{std::move(label),
                           vocab::PupilData(vocab::kPointsForPupil, {waiting.ID, position})}});
  }
  rows.push_back({Button{{Text::kCancelButton}, vocab::WithID(vocab::kCancelWaiting, waiting.ID)}});
  return {.writes = {db::PutWaitingPoints(request.user, waiting)},
          .stage = vocab::AssessmentStage(vocab::kStageAssessmentWaiting, awaited),
          .actions = {Send{Reply{{{Text::kWhichPupil, {{"words", words}}}}, std::move(rows)}}}};
}

bool IsBatch(std::string_view text, std::size_t criteria,
             const std::vector<models::Pupil>& pupils) {
  for (const auto& raw : common::Split(text, "\n")) {
    std::string_view line = common::TrimSpace(raw);
    // A lone absent word does not prove a batch, although DecideBatch does take such a line as a
    // row once another line has.
    if (line.empty() || IsAbsentWord(line)) continue;
    auto named = ReadNamedLine(line);
    if (named && !MatchPupils(named->name, pupils).empty()) return true;
    if (ReadScoreAnswer(line, criteria).kind == ScoreAnswer::Kind::kPoints) return true;
  }
  return false;
}

// Reads each line as a named entry or as the next row, then shows the result for confirmation. A
// bad line is reported and skipped without stopping the others.
Outcome DecideBatch(const Request& request, const models::Assessment& assessment,
                    const std::vector<models::Pupil>& pupils, vocab::PupilRef awaited) {
  auto criteria = Criteria(assessment);
  struct Entry {
    ScoreAnswer answer;
    bool repeated = false;
  };
  // One slot per pupil, in class order, so the table and the saved entries follow the class
  // whatever the order of the lines.
  std::vector<std::optional<Entry>> entries(pupils.size());
  std::vector<Phrase> unreadable;
  // Only unnamed rows advance this. With position 4 awaited, a row, a named line and another row
  // fill positions 4, the named pupil's, and 5.
  std::int64_t next_row = awaited.position;
  for (const auto& raw : common::Split(request.text, "\n")) {
    std::string line(common::TrimSpace(raw));
    if (line.empty()) continue;
    auto cannot = [&](Text why) { unreadable.push_back({why, {{"line", line}}}); };
    ScoreAnswer answer;
    std::int64_t position = -1;
    // The absent word is tested first so that it is taken as a row and not as somebody's name.
    auto named = IsAbsentWord(line) ? std::nullopt : ReadNamedLine(line);
    if (named) {
      if (named->absent) {
        answer.kind = ScoreAnswer::Kind::kAbsent;
      } else if (!named->points.empty()) {
        answer = ReadScoreAnswer(named->points, criteria.size());
      }
      if (answer.kind == ScoreAnswer::Kind::kRefused) {
        cannot(Text::kLineBadPoints);
        continue;
      }
      auto matches = MatchPupils(named->name, pupils);
      // A batch offers no choice between pupils, so an ambiguous name is reported like an unknown
      // one.
      if (matches.size() != 1) {
        cannot(matches.empty() ? Text::kLineNoPupil : Text::kLineSeveralPupils);
        continue;
      }
      position = matches[0];
    } else {
      // A row: the next pupil in class order, whether or not it can be read.
      answer = ReadScoreAnswer(line, criteria.size());
      // Advanced before the row is judged: otherwise one bad row would shift every later row onto
      // the wrong pupil.
      position = next_row++;
      // With 25 pupils and position 23 awaited, a third row gets 25 and is refused here, before it
      // could index past the end.
      if (static_cast<std::size_t>(position) >= pupils.size()) {
        cannot(Text::kLinePastEnd);
        continue;
      }
      if (answer.kind == ScoreAnswer::Kind::kRefused) {
        cannot(Text::kLineBadPoints);
        continue;
      }
    }
    // Three phrases make up one report: the line, what is wrong with it, and the ending. An
    // earlier good entry for the same pupil stays.
    if (auto fault = PointOutOfRange(criteria, answer.points)) {
      unreadable.push_back({Text::kLineOutOfRange, {{"line", line}}});
      unreadable.push_back(*fault);
      unreadable.push_back({Text::kLineEnd});
      continue;
    }
    auto& entry = entries[static_cast<std::size_t>(position)];
    // The last line for a pupil wins. has_value() is read before the assignment, so repeated tells
    // whether an earlier line had already filled the slot.
    entry = Entry{answer, entry.has_value()};
  }

  // Candidates stays empty, which is how DecideSaveWaiting tells a batch from points that need a
  // pupil picked.
  models::WaitingPoints waiting{.ID = request.update_id, .AssessmentID = assessment.ID};
  std::vector<Phrase> table = {{Text::kBatchHeader}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i]) continue;
    const auto& pupil = pupils[i];
    const ScoreAnswer& answer = entries[i]->answer;
    auto position = static_cast<std::int64_t>(i);
    waiting.Entries.push_back(EntryOf(position, answer));
    if (answer.kind == ScoreAnswer::Kind::kAbsent) {
      table.push_back({Text::kBatchEntryAbsent, {{"number", position + 1}, {"name", pupil.Name}}});
    } else {
      table.push_back({Text::kBatchEntry,
                       {{"number", position + 1},
                        {"name", pupil.Name},
                        {"points", PointsShown(answer.points)}}});
    }
    if (Done(pupil)) table.push_back({Text::kBatchReplaces, {SavedArg(pupil)}});
    if (entries[i]->repeated) table.push_back({Text::kBatchTwice});
  }
  if (!unreadable.empty()) {
    table.push_back({Text::kBatchUnreadable});
    table.insert(table.end(), unreadable.begin(), unreadable.end());
  }
  InlineRows rows = {
      {Button{{Text::kSaveButton}, vocab::WithID(vocab::kSaveWaiting, waiting.ID)},
       Button{{Text::kCancelButton}, vocab::WithID(vocab::kCancelWaiting, waiting.ID)}}};
  return {.writes = {db::PutWaitingPoints(request.user, waiting)},
          .stage = vocab::AssessmentStage(vocab::kStageAssessmentWaiting, awaited),
          .actions = {Send{Reply{std::move(table), std::move(rows)}}}};
}

Outcome DecidePupilPicked(const Request& request, const WaitingRead& read) {
  auto pressed = vocab::ParsePupilData(vocab::kPointsForPupil, request.text);
  if (!pressed) return {};
  // assessment_id holds the waiting points' ID here, as DecideNamedLine put it into the button.
  auto awaited = Interrupted(request, read, pressed->assessment_id);
  if (!awaited) return {};
  const models::WaitingPoints& waiting = **read.waiting;
  const auto& candidates = waiting.Candidates;
  // Only a pupil that was offered can be picked, and only for a single answer; a batch has no
  // candidates, so it fails this test.
  if (waiting.Entries.size() != 1 ||
      std::find(candidates.begin(), candidates.end(), pressed->position) == candidates.end()) {
    return {};
  }
  // The drop goes along as an extra write, so storing the answer also ends the waiting and a
  // second press finds nothing to take.
  return StorePupilAnswer(request, *read.assessment.assessment, *read.assessment.pupils, *awaited,
                          pressed->position, AnswerOf(waiting.Entries[0]), /*named=*/true,
                          {db::DropWaitingPoints(request.user)});
}

Outcome DecideSaveWaiting(const Request& request, const WaitingRead& read) {
  auto id = WaitingIdAfter(vocab::kSaveWaiting, request.text);
  auto awaited = id ? Interrupted(request, read, *id) : std::nullopt;
  // Points with candidates still lack a pupil and cannot be saved this way. The waiting points may
  // be dereferenced because awaited is set only when they exist.
  if (!awaited || !(*read.waiting)->Candidates.empty()) return {};
  const models::Assessment& assessment = *read.assessment.assessment;
  std::vector<models::Pupil> after = *read.assessment.pupils;
  Outcome outcome;
  for (const auto& entry : (*read.waiting)->Entries) {
    // Positions are checked against the class as read now; an entry outside it is skipped and not
    // counted as saved.
    if (entry.Position < 0 || static_cast<std::size_t>(entry.Position) >= after.size()) continue;
    ScoreAnswer answer = AnswerOf(entry);
    outcome.writes.push_back(StoreAnswer(request.user, assessment.ID, entry.Position, answer));
    Apply(after[static_cast<std::size_t>(entry.Position)], answer);
  }
  // Taken before the drop is added, so 20 stored answers are reported as 20 and not 21.
  auto saved = Count(outcome.writes.size());
  outcome.writes.push_back(db::DropWaitingPoints(request.user));
  MoveOn(outcome, assessment, after, {{Text::kBatchSaved, {{"count", saved}}}},
         /*say_before_sheet=*/true);
  outcome.if_write_failed = std::vector<Action>{Send{Say(Text::kSomethingWentWrong)}};
  return outcome;
}

// Serves both a batch and a pupil choice. No answer had been stored, so the question that was
// interrupted is still the right one to return to.
Outcome DecideCancelWaiting(const Request& request, const WaitingRead& read) {
  auto id = WaitingIdAfter(vocab::kCancelWaiting, request.text);
  auto awaited = id ? Interrupted(request, read, *id) : std::nullopt;
  if (!awaited) return {};
  return {.writes = {db::DropWaitingPoints(request.user)},
          .stage = vocab::AssessmentStage(vocab::kStageAssessmentScores, *awaited),
          .actions = {AskAgain(*read.assessment.assessment, *read.assessment.pupils, *awaited,
                               {{Text::kBatchCancelled}})}};
}

Outcome PupilPicked(const Request& request, db::Reader db) {
  return DecidePupilPicked(request, ReadWaiting(db, request.user));
}
Outcome SaveWaitingPoints(const Request& request, db::Reader db) {
  return DecideSaveWaiting(request, ReadWaiting(db, request.user));
}
Outcome CancelWaitingPoints(const Request& request, db::Reader db) {
  return DecideCancelWaiting(request, ReadWaiting(db, request.user));
}

Outcome DecidePupilsLeft(const Request& request, const AssessmentRead& read) {
  auto pressed = vocab::ParsePupilData(vocab::kPupilsLeft, request.text);
  // The stage must match the button exactly, position included: a button for position 4 does
  // nothing once the question has moved to position 5. The null test comes first because the
  // others dereference pressed.
  if (!pressed ||
      request.stage != vocab::AssessmentStage(vocab::kStageAssessmentScores, *pressed) ||
      AssessmentUnusable(read, pressed->position)) {
    return {};
  }
  const auto& pupils = *read.pupils;
  std::vector<Phrase> text = {
      {Text::kPupilsLeftHeader,
       {{"count", Count(std::count_if(pupils.begin(), pupils.end(),
                                      [](const auto& pupil) { return !Done(pupil); }))}}}};
  for (const auto& pupil : pupils) {
    if (!Done(pupil))
      text.push_back({Text::kStudentLine, {{"number", pupil.Position + 1}, {"name", pupil.Name}}});
  }
  // The list and the repeated question go out as one reply; with no writes and no stage, entry
  // stands where it was.
  return {.actions = {AskAgain(*read.assessment, pupils, *pressed, std::move(text))}};
}

Outcome DecideSheetNow(const Request& request, const AssessmentRead& read) {
  auto pressed = vocab::ParsePupilData(vocab::kSheetNow, request.text);
  if (!pressed ||
      request.stage != vocab::AssessmentStage(vocab::kStageAssessmentScores, *pressed) ||
      AssessmentUnusable(read, pressed->position)) {
    return {};
  }
  // The sheet goes first so that the open question is the last message in the chat.
  return {.actions = {SheetOf(*read.assessment, /*templates_after=*/false),
                      AskAgain(*read.assessment, *read.pupils, *pressed)}};
}

Outcome PupilsLeft(const Request& request, db::Reader db) {
  auto pressed = vocab::ParsePupilData(vocab::kPupilsLeft, request.text);
  // Parsed here only to learn which assessment to read; DecidePupilsLeft parses the data again and
  // judges it against the stage.
  if (!pressed) return {};
  return DecidePupilsLeft(request, ReadAssessment(db, request.user, pressed->assessment_id));
}

Outcome SheetNow(const Request& request, db::Reader db) {
  auto pressed = vocab::ParsePupilData(vocab::kSheetNow, request.text);
  if (!pressed) return {};
  return DecideSheetNow(request, ReadAssessment(db, request.user, pressed->assessment_id));
}

Request DroppingWaitingPoints(const Request& request) {
  auto awaited = vocab::ParseAssessmentStage(vocab::kStageAssessmentWaiting, request.stage);
  // An edit keeps its waiting stage, so correcting an old message does not discard the points.
  if (request.edited || !awaited) return request;
  Request routed = request;
  routed.stage = vocab::AssessmentStage(vocab::kStageAssessmentScores, *awaited);
  return routed;
}

// Call this only when DroppingWaitingPoints changed the request, and pass that changed request:
// nothing here checks that points were waiting.
void WaitingPointsDropped(const Request& routed, Outcome& outcome) {
  // The drop must come first: the message's own step may put new waiting points, and a later drop
  // would remove those too.
  outcome.writes.insert(outcome.writes.begin(), db::DropWaitingPoints(routed.user));
  // A step that left the stage unset would otherwise leave the teacher in the waiting stage with
  // no points waiting.
  if (!outcome.stage) outcome.stage = routed.stage;
  outcome.actions.insert(outcome.actions.begin(), Send{Say(Text::kWaitingDropped)});
}

}  // namespace handlers
