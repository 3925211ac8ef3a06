/*
 * Decides what a teacher's points, or a press on the buttons around them, change in an assessment.
 * A decision returns an Outcome with the writes, the next stage and the replies, and works out the
 * next question on a copy of the pupils that already holds the new answers. A table, or points
 * that fit several pupils, is first kept as WaitingPoints under the waiting stage, and a press
 * counts only while its ID and that stage still match. DroppingWaitingPoints runs before the step
 * that handles a message and WaitingPointsDropped after it; waiting_kept in the Outcome tells the
 * second to leave the points alone.
 */
#include "handlers/score_entry.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "common/text.h"
#include "db/assessments.h"
#include "db/waiting.h"
#include "handlers/limits.h"
#include "handlers/pupil_names.h"
#include "handlers/screen.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

// An absence is an answer as much as points are; the progress numbers and the list of pupils left
// both count by this.
bool Done(const models::Pupil& pupil) { return pupil.Points || pupil.Absent; }

// Whether the answer replaces what the pupil has with something else: the
// same points again, or absent again, change nothing worth an "instead of".
bool Replaces(const models::Pupil& pupil, const ScoreAnswer& answer) {
  if (!Done(pupil)) return false;
  if (answer.kind == ScoreAnswer::Kind::kAbsent) return !pupil.Absent;
  // Absent is tested first, so points are compared only for a pupil who has them. Saved "8, 10"
  // against a new "8, 10" is no replacement; an absent pupil given points is one.
  return pupil.Absent || !pupil.Points || *pupil.Points != answer.points;
}

std::int64_t Count(std::size_t n) { return static_cast<std::int64_t>(n); }

// What a pupil has saved, as the replies show it: "8, 10, 4", or absent.
Arg SavedArg(const models::Pupil& pupil) {
  // The absence goes in as a catalogue text rather than a fixed word, so it is shown in the
  // teacher's language. Callers pass a pupil who has an answer.
  if (pupil.Absent) return Arg("old", Text::kAbsentValue);
  return Arg("old", PointsShown(pupil));
}

// Does to the pupils in memory what StoreAnswer asks of the store. Both fields are set each time,
// so points clear an earlier absence and an absence clears earlier points.
void Apply(models::Pupil& pupil, const ScoreAnswer& answer) {
  pupil.Absent = answer.kind == ScoreAnswer::Kind::kAbsent;
  pupil.Points = pupil.Absent ? models::Points() : models::Points(answer.points);
}

// The reverse of EntryOf: together they carry an answer into the waiting points and back out when
// a button is pressed.
ScoreAnswer AnswerOf(const models::WaitingEntry& entry) {
  if (entry.Absent) return {ScoreAnswer::Kind::kAbsent, {}};
  return {ScoreAnswer::Kind::kPoints, entry.Points};
}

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

// Builds the question and nothing more: the stage is left to the caller, and an Outcome that sets
// none keeps the teacher at the same question.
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
  // The pupils passed in must already hold the new answers; with the list as it was read, the
  // pupil just answered would be asked for again.
  auto next = FirstAwaited(pupils);
  if (!next) {
    outcome.stage = std::string(vocab::kStageMain);
    // Without say_before_sheet the phrases are dropped at the end of the class, and the sheet
    // alone answers the last points.
    if (say_before_sheet) outcome.actions.push_back(Send{Reply{std::move(before)}});
    outcome.actions.push_back(SheetOf(assessment, /*templates_after=*/true));
    return;
  }
  outcome.stage = vocab::AssessmentStage(vocab::kStageAssessmentScores, {assessment.ID, *next});
  outcome.actions.push_back(Send{PupilQuestion(assessment, pupils, *next, std::move(before))});
}

// The points waiting now, when they are those a press names and the teacher's
// stage still waits for them: the question they interrupted.
std::optional<vocab::PupilRef> Interrupted(const Request& request, const WaitingRead& read,
                                           std::int64_t waiting_id) {
  // A press on an old message names an older ID: with 42 waiting, a button that carries 41 gets
  // nothing. The outer test covers a failed read, the next one no waiting points.
  if (!read.waiting || !*read.waiting || (*read.waiting)->ID != waiting_id) return std::nullopt;
  auto awaited = vocab::ParseAssessmentStage(vocab::kStageAssessmentWaiting, request.stage);
  if (!awaited || awaited->assessment_id != (*read.waiting)->AssessmentID) return std::nullopt;
  // The replies this check offers are not used, as a press that no longer fits is the caller's to
  // answer. Once past it, callers may dereference the assessment and the pupils and index by the
  // awaited position.
  if (AssessmentUnusable(read.assessment, awaited->position)) return std::nullopt;
  return awaited;
}

// Gives nothing when the data has another prefix or when what follows the prefix is not a number.
std::optional<std::int64_t> WaitingIdAfter(std::string_view prefix, std::string_view data) {
  if (!data.starts_with(prefix)) return std::nullopt;
  return common::ParseInt64(data.substr(prefix.size()));
}

// Counts code points, not bytes, so a Cyrillic name may be as long as a Latin one although it
// takes twice the bytes.
bool TooLong(std::string_view line) { return common::CodePoints(line) > kMaxNamedLine; }

// An empty row of a spreadsheet: nothing but blanks, tabs and separators.
bool IsEmptyRow(std::string_view line) {
  // A row copied from blank cells, such as ";;" or a few tabs, counts as empty, and so does an
  // empty string.
  return common::TrimSpace(line).find_first_not_of(",; \t") == std::string_view::npos;
}

// The lines of a message; the empty ones at its end reach no pupil.
std::vector<std::string> Lines(std::string_view text) {
  // Empty lines before the last filled one stay, because each takes up a pupil's row: "8", blank,
  // "5" is three lines, while "8" and two blanks is one.
  std::vector<std::string> lines = common::Split(text, "\n");
  while (!lines.empty() && IsEmptyRow(lines.back())) lines.pop_back();
  return lines;
}

// A message that may be a part of a longer paste cut by Telegram's app, which
// sends a longer text as several messages, cut at a line break where it can
// and else inside a line: it comes within a line's reach of the limit.
bool MayBeCut(std::string_view text) {
  // The length is in UTF-16 units to match the limit, so a character outside the basic plane, such
  // as an emoji, counts as two.
  return common::Utf16Length(text) + kMaxNamedLine >= kMaxMessageUnits;
}

// How one line of a batch reads. A row (no name) belongs to the next pupil
// in class order, and an empty row is that pupil with nothing given.
struct LineRead {
  // Unreadable is the default kind, so a result that sets nothing but its reason is already a
  // refusal.
  enum class Kind { kEmptyRow, kRow, kNamed, kUnreadable };
  Kind kind = Kind::kUnreadable;
  // Stays -1 for rows, which ReadPart places by counting.
  std::int64_t position = -1;  // the pupil a named line names
  ScoreAnswer answer = {};
  std::vector<Phrase> why = {};  // why it cannot be read
};

// "Ким Н" names the pupil Ким Н rather than marking Ким absent: a line that
// is exactly a pupil's whole name wins over an absent word at its end.
void PreferExactName(std::string_view line, NamedLine& named, const ClassNames& names) {
  // Only a line taken as an absence can hide a name, since its last word was set aside as the
  // absent word.
  if (!named.absent) return;
  std::vector<std::string> words = named.name;
  // Puts that last word back and looks for a pupil with exactly these words; if there is none, the
  // absence stands.
  words.push_back(common::LastField(line));
  if (names.Exactly(words).empty()) return;
  named.name = std::move(words);
  named.absent = false;
}

// Reads one line by itself, without knowing which pupil a plain row falls to. The checks go from
// cheap to specific, and the first that fails gives the reason the teacher sees.
LineRead ReadLine(std::string_view raw, const std::vector<models::Criterion>& criteria,
                  ClassNames& names) {
  std::string_view line = common::TrimSpace(raw);
  auto cannot = [&](Text why) { return LineRead{.why = {{why, {{"line", Quoted(line)}}}}}; };
  if (IsEmptyRow(line)) return {LineRead::Kind::kEmptyRow};
  if (TooLong(line)) return cannot(Text::kLineTooLong);
  LineRead read;
  // A line that is just an absent word names nobody, so it skips the name reading and is taken as
  // a row.
  auto named = IsAbsentWord(line) ? std::nullopt : ReadNamedLine(line);
  if (named) {
    PreferExactName(line, *named, names);
    if (named->absent) {
      read.answer.kind = ScoreAnswer::Kind::kAbsent;
    } else if (named->points.empty()) {
      return cannot(Text::kLineNoPoints);
    } else {
      // Points are checked before the name is looked up, so a line with both wrong is reported for
      // its points.
      read.answer = ReadScoreAnswer(named->points, criteria.size());
      if (read.answer.kind == ScoreAnswer::Kind::kRefused) return cannot(Text::kLineBadPoints);
    }
    auto matches = names.Match(named->name);
    // A table line must fit exactly one pupil. The choice between namesakes is offered for a
    // single named line, in DecideNamedLine, and not inside a table.
    if (matches.size() != 1) {
      return cannot(matches.empty() ? Text::kLineNoPupil : Text::kLineSeveralPupils);
    }
    read.kind = LineRead::Kind::kNamed;
    read.position = matches[0];
  } else {
    read.answer = ReadScoreAnswer(line, criteria.size());
    if (read.answer.kind == ScoreAnswer::Kind::kRefused) return cannot(Text::kLineBadPoints);
    read.kind = LineRead::Kind::kRow;
  }
  // Rows and named lines meet here. The reason is three phrases, the line, the fault and an
  // ending, which must stay together in this order.
  if (auto fault = PointOutOfRange(criteria, read.answer.points)) {
    return {.why = {{Text::kLineOutOfRange, {{"line", Quoted(line)}}}, *fault, {Text::kLineEnd}}};
  }
  return read;
}

// A whole class's table as it is read: the answers by pupil, where the
// plain rows go on, a last line that waits for the rest of the paste, and
// every line that cannot be read.
struct Batch {
  // The repeated flag marks a pupil for whom a later line took the place of an earlier one, so the
  // table can say so.
  struct Entry {
    ScoreAnswer answer;
    bool repeated = false;
  };
  // Keyed by the pupil's position, so a pupil has one answer at most and the entries run in class
  // order.
  std::map<std::int64_t, Entry> entries = {};
  // May run past the last pupil, so it must be checked against the class before it is used as an
  // index.
  std::int64_t next_row = 0;
  std::string tail = {};
  std::vector<Phrase> unreadable = {};
};

// A part's first line completes the tail the part before left when the split
// fell inside that line: Telegram's app cuts at a blank, which neither part
// keeps, and only without one inside a word.
LineRead ReadJoined(std::string_view tail, std::string_view first,
                    const std::vector<models::Criterion>& criteria, ClassNames& names) {
  std::string tail_text(common::TrimSpace(tail));
  std::string first_text(common::TrimSpace(first));
  // The blank is tried first. A tail "Ким 8 1" and a first line "0 4" read as "8 1 0 4"; if that
  // cannot be read, the glued form gives "8 10 4".
  LineRead read = ReadLine(tail_text + " " + first_text, criteria, names);
  if (read.kind != LineRead::Kind::kUnreadable) return read;
  LineRead glued = ReadLine(tail_text + first_text, criteria, names);
  // When neither reading works, the reason shown is that of the form with the blank.
  return glued.kind != LineRead::Kind::kUnreadable ? glued : read;
}

// Adds one message to the batch. Named lines go to their pupil and leave next_row alone, while
// rows and empty rows each use up one position: starting at position 4, a row, a named line and a
// row fill 4, the named pupil, and 5.
void ReadPart(Batch& batch, std::string_view text, const std::vector<models::Criterion>& criteria,
              std::size_t pupils, ClassNames& names) {
  auto lines = Lines(text);
  // At least two lines are needed, so the last line is never the one joined with the earlier tail,
  // and keeping it alone as the new tail loses nothing.
  bool may_be_cut = lines.size() > 1 && MayBeCut(text);
  // Takes the old tail and clears it in one step, so it is used once; the batch has a tail again
  // only if this part ends in an unreadable line of its own.
  std::string tail = std::exchange(batch.tail, std::string());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineRead read = i == 0 && !tail.empty() ? ReadJoined(tail, lines[i], criteria, names)
                                            : ReadLine(lines[i], criteria, names);
    // Only the last line of a message near the limit may wait for its rest; an unreadable line
    // anywhere else is a fault.
    if (read.kind == LineRead::Kind::kUnreadable && may_be_cut && i + 1 == lines.size()) {
      batch.tail = std::string(common::TrimSpace(lines[i]));
      break;
    }
    std::int64_t position = read.position;
    if (read.kind == LineRead::Kind::kEmptyRow || read.kind == LineRead::Kind::kRow) {
      // The position is taken before the test against the class, so surplus rows move next_row on
      // as well, and each surplus row with an answer is reported.
      position = batch.next_row++;
      if (static_cast<std::size_t>(position) >= pupils) {
        // An empty row past the last pupil gives nothing to anyone.
        if (read.kind == LineRead::Kind::kRow) {
          batch.unreadable.push_back(
              {Text::kLinePastEnd, {{"line", Quoted(common::TrimSpace(lines[i]))}}});
        }
        continue;
      }
    }
    switch (read.kind) {
      case LineRead::Kind::kUnreadable:
        // A reason may be several phrases, so they are added as a run, in order.
        batch.unreadable.insert(batch.unreadable.end(), read.why.begin(), read.why.end());
        break;
      case LineRead::Kind::kEmptyRow:
        break;  // the pupil keeps what the table or the store has
      case LineRead::Kind::kRow:
      case LineRead::Kind::kNamed: {
        // Looked up before the assignment, which would create the entry and make the answer always
        // yes. The last line for a pupil wins, also over one from an earlier part.
        bool given = batch.entries.contains(position);
        batch.entries[position] = {read.answer, given};
        break;
      }
    }
  }
}

// Both buttons carry the waiting ID, which Interrupted compares with what waits at the time of the
// press.
InlineRows SaveOrCancel(std::int64_t waiting_id) {
  return {{Button{{Text::kSaveButton}, vocab::WithID(vocab::kSaveWaiting, waiting_id)},
           Button{{Text::kCancelButton}, vocab::WithID(vocab::kCancelWaiting, waiting_id)}}};
}

WaitingRead ReadWaiting(db::Reader db, std::int64_t user) {
  WaitingRead read{.waiting = db::GetWaitingPoints(db, user)};
  // With nothing waiting the assessment stays at its empty default; Interrupted tests the waiting
  // points first and so never takes that default for a real one.
  if (read.waiting && *read.waiting) {
    read.assessment = ReadAssessment(db, user, (*read.waiting)->AssessmentID);
  }
  return read;
}

}  // namespace

// Only builds the statement. A refused answer must be turned away earlier, as anything that is not
// an absence is stored as points.
db::Statement StoreAnswer(std::int64_t user, std::int64_t assessment_id, std::int64_t position,
                          const ScoreAnswer& answer) {
  if (answer.kind == ScoreAnswer::Kind::kAbsent) {
    return db::SetPupilAbsent(user, assessment_id, position);
  }
  return db::SetPupilPoints(user, assessment_id, position, answer.points);
}

// Repeats the criteria in their error form under the same buttons, so the teacher can correct the
// points without going back.
Send BadScoresReply(const models::Assessment& assessment, vocab::PupilRef awaited) {
  std::vector<Phrase> text = {{Text::kBadScores}};
  auto listing = CriteriaListing(assessment.Criteria, true);
  text.insert(text.end(), listing.begin(), listing.end());
  return Send{Reply{std::move(text), QuestionKeyboard(awaited, assessment)}};
}

// The pupil who gets the answer, at position, may differ from the awaited one, whose question was
// open. The position must lie inside the class, as it is used as an index unchecked.
Outcome StorePupilAnswer(const Request& request, const models::Assessment& assessment,
                         const std::vector<models::Pupil>& pupils, vocab::PupilRef awaited,
                         std::int64_t position, const ScoreAnswer& answer, bool named,
                         std::vector<db::Statement> extra) {
  const models::Pupil& target = pupils[static_cast<std::size_t>(position)];
  // Nothing is written for points out of range; the awaited pupil's question comes again with the
  // fault before it, and the pupil's name when the teacher gave one.
  if (auto fault = PointOutOfRange(assessment.Criteria, answer.points)) {
    Phrase refused =
        named ? Phrase{Text::kRefusedFor, {{"name", target.Name}}} : Phrase{Text::kRefused};
    return {.actions = {AskAgain(assessment, pupils, awaited, {refused, *fault})}};
  }
  // A copy, because target still refers to the list as read: the "instead of" words and the reply
  // after a failed write both need the old state.
  std::vector<models::Pupil> after = pupils;
  Apply(after[static_cast<std::size_t>(position)], answer);
  Outcome outcome{.writes = {StoreAnswer(request.user, assessment.ID, position, answer)}};
  // Further statements follow the answer's own, such as the one that drops the waiting points
  // after a pick.
  outcome.writes.insert(outcome.writes.end(), extra.begin(), extra.end());
  bool absent = answer.kind == ScoreAnswer::Kind::kAbsent;
  // The number is taken after the answer is applied: the third pupil done in a class of 25 reads 3
  // of 25, and a replaced answer leaves it as it was.
  std::vector<Arg> args = {{"name", target.Name},
                           {"number", Count(std::count_if(after.begin(), after.end(), Done))},
                           {"count", Count(after.size())}};
  Text saved = absent ? Text::kAcceptedAbsent : Text::kAccepted;
  // What was there before is mentioned only when the teacher named the pupil.
  if (named && Replaces(target, answer)) {
    saved = absent ? Text::kAcceptedAbsentReplacing : Text::kAcceptedReplacing;
    args.push_back(SavedArg(target));
  }
  MoveOn(outcome, assessment, after, {{saved, std::move(args)}}, /*say_before_sheet=*/false);
  // Uses the pupils as read, not the copy, since after a failed write the new answer must not look
  // saved.
  outcome.if_write_failed = std::vector<Action>{
      AskAgain(assessment, pupils, awaited, {{Text::kNothingSaved, {{"name", target.Name}}}})};
  return outcome;
}

// Nothing returned means the line does not read as a name with an answer, and the caller goes on
// to its other readings. A line that is too long is refused before any attempt to read a name in
// it.
std::optional<Outcome> DecideOneLine(const Request& request, const models::Assessment& assessment,
                                     const std::vector<models::Pupil>& pupils,
                                     vocab::PupilRef awaited) {
  std::string_view line = common::TrimSpace(request.text);
  if (TooLong(line)) {
    return Outcome{.actions = {AskAgain(
                       assessment, pupils, awaited,
                       {{Text::kBatchRefused}, {Text::kLineTooLong, {{"line", Quoted(line)}}}})}};
  }
  auto named = ReadNamedLine(line);
  if (!named) return std::nullopt;
  return DecideNamedLine(request, assessment, pupils, awaited, std::move(*named));
}

bool ExtendsBatch(std::string_view text, const models::WaitingPoints& waiting,
                  std::int64_t assessment_id, std::size_t criteria, ClassNames& names) {
  // Points that wait for a choice between pupils are no table, and a negative NextRow leaves no
  // place for rows to go on; neither can be extended.
  if (waiting.AssessmentID != assessment_id || !waiting.Candidates.empty() || waiting.NextRow < 0) {
    return false;
  }
  // With a tail waiting, any text may be its other half, even one that would not pass as a table
  // alone.
  return !waiting.Tail.empty() || IsBatch(text, criteria, names);
}

// Settles a single line that names a pupil. The points are checked before the name, and then the
// number of matches decides: none asks again, one stores at once, several make the points wait for
// a pick.
Outcome DecideNamedLine(const Request& request, const models::Assessment& assessment,
                        const std::vector<models::Pupil>& pupils, vocab::PupilRef awaited,
                        NamedLine line) {
  ClassNames names(pupils);
  // Must come before line.name and line.absent are used, as it may turn an absence back into part
  // of a name.
  PreferExactName(request.text, line, names);
  std::string words = Quoted(Joined(line.name));
  Send malformed = BadScoresReply(assessment, awaited);
  if (!line.absent && line.points.empty()) {
    return {.actions = {malformed, Send{Say(Text::kPointsMissing, {{"words", words}})}}};
  }
  ScoreAnswer answer = line.absent ? ScoreAnswer{ScoreAnswer::Kind::kAbsent, {}}
                                   : ReadScoreAnswer(line.points, assessment.Criteria.size());
  if (answer.kind == ScoreAnswer::Kind::kRefused) return {.actions = {malformed}};
  auto matches = names.Match(line.name);
  if (matches.empty()) {
    return {.actions = {AskAgain(
                assessment, pupils, awaited,
                {{Text::kNoPupilInClass, {{"class", assessment.ClassName}, {"words", words}}}})}};
  }
  if (matches.size() == 1) {
    return StorePupilAnswer(request, assessment, pupils, awaited, matches[0], answer,
                            /*named=*/true);
  }
  // Checked before the choice is offered, so the teacher does not pick a pupil only to have the
  // points refused. With no single pupil yet, the typed words stand in for the name.
  if (auto fault = PointOutOfRange(assessment.Criteria, answer.points)) {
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
    // The count includes the pupil itself, so more than one means another candidate has the same
    // name. Only those buttons show a list number, which is the position plus one.
    bool shared = std::count_if(matches.begin(), matches.end(), [&](std::int64_t other) {
                    return pupils[static_cast<std::size_t>(other)].Name == pupil.Name;
                  }) > 1;
    Phrase label =
        shared ? Phrase{Text::kPupilButton, {{"number", position + 1}, {"name", pupil.Name}}}
               : Phrase{Text::kPupilNameButton, {{"name", pupil.Name}}};
    // The first number in this data is the waiting ID, not an assessment's, and DecidePupilPicked
    // reads it back as such.
    rows.push_back({Button{std::move(label),
                           vocab::PupilData(vocab::kPointsForPupil, {waiting.ID, position})}});
  }
  rows.push_back({Button{{Text::kCancelButton}, vocab::WithID(vocab::kCancelWaiting, waiting.ID)}});
  // The stage keeps the awaited pupil, not a candidate, so a cancel can return to the question
  // that was interrupted.
  return {.writes = {db::PutWaitingPoints(request.user, waiting)},
          .stage = vocab::AssessmentStage(vocab::kStageAssessmentWaiting, awaited),
          .actions = {Send{Reply{{{Text::kWhichPupil, {{"words", words}}}}, std::move(rows)}}}};
}

// One line that reads as points, or that names at least one pupil, is enough. Absent words do not
// count by themselves, so a message of nothing else is not a table. A single line can pass, as the
// number of lines is not looked at.
bool IsBatch(std::string_view text, std::size_t criteria, ClassNames& names) {
  for (const auto& raw : Lines(text)) {
    std::string_view line = common::TrimSpace(raw);
    if (line.empty() || IsAbsentWord(line) || TooLong(line)) continue;
    auto named = ReadNamedLine(line);
    if (named && !names.Match(named->name).empty()) return true;
    if (ReadScoreAnswer(line, criteria).kind == ScoreAnswer::Kind::kPoints) return true;
  }
  return false;
}

// Reads a message as a table and shows it back for Save or Cancel; pupils are not changed here.
// With extending, the earlier table is loaded first and the message continues it.
Outcome DecideBatch(const Request& request, const models::Assessment& assessment,
                    const std::vector<models::Pupil>& pupils, ClassNames& names,
                    vocab::PupilRef awaited, const models::WaitingPoints* extending) {
  const auto& criteria = assessment.Criteria;
  // Plain rows begin at the pupil being asked for, not at the top of the class.
  Batch batch{.next_row = awaited.position};
  if (extending) {
    // The repeated flag is not among what waits, so "twice" marks only repeats that the present
    // message brings in.
    for (const auto& entry : extending->Entries) batch.entries[entry.Position] = {AnswerOf(entry)};
    batch.next_row = extending->NextRow;
    batch.tail = extending->Tail;
  }
  ReadPart(batch, request.text, criteria, pupils.size(), names);
  std::string waiting_stage = vocab::AssessmentStage(vocab::kStageAssessmentWaiting, awaited);

  // A batch never guesses: one line that cannot be read sends the whole
  // message back, and whatever waited goes on waiting.
  if (!batch.unreadable.empty()) {
    std::vector<Phrase> text = {{Text::kBatchRefused}};
    text.insert(text.end(), batch.unreadable.begin(), batch.unreadable.end());
    // With nothing waiting, the stage is right already and the question can simply be asked again.
    if (!request.points_waiting) return {.actions = {AskAgain(assessment, pupils, awaited, text)}};
    Reply reply{std::move(text)};
    // The earlier table is unchanged, so its own ID goes on the buttons. When the message was not
    // a continuation, the reply has no buttons.
    if (extending) reply.keyboard = SaveOrCancel(extending->ID);
    // The request was routed under the scores stage, so the waiting stage must be set again, and
    // waiting_kept stops WaitingPointsDropped from removing the table.
    return {.stage = waiting_stage, .actions = {Send{std::move(reply)}}, .waiting_kept = true};
  }

  // The update's ID names the table. It is new for each part, so the buttons under an earlier,
  // shorter table stop matching once this one is kept.
  models::WaitingPoints waiting{.ID = request.update_id,
                                .AssessmentID = assessment.ID,
                                .NextRow = batch.next_row,
                                .Tail = batch.tail};
  // Every pupil the rows reached, and every pupil named, in class order.
  std::set<std::int64_t> reached;
  // Starts at the awaited pupil even for a continuation, so the table shows the rows of earlier
  // parts too. The second bound is needed because next_row may have passed the end of the class.
  for (std::int64_t row = awaited.position;
       row < batch.next_row && static_cast<std::size_t>(row) < pupils.size(); ++row) {
    reached.insert(row);
  }
  for (const auto& [position, entry] : batch.entries) reached.insert(position);
  std::vector<Phrase> table = {{Text::kBatchHeader}};
  for (std::int64_t position : reached) {
    const auto& pupil = pupils[static_cast<std::size_t>(position)];
    auto found = batch.entries.find(position);
    // An empty row gave this pupil nothing. They are shown with what is saved, or with nothing,
    // and stay out of waiting.Entries, so Save leaves them as they are.
    if (found == batch.entries.end()) {
      table.push_back(
          Done(pupil)
              ? Phrase{Text::kBatchEntryKept,
                       {{"number", position + 1}, {"name", pupil.Name}, SavedArg(pupil)}}
              : Phrase{Text::kBatchEntryNothing, {{"number", position + 1}, {"name", pupil.Name}}});
      continue;
    }
    const ScoreAnswer& answer = found->second.answer;
    waiting.Entries.push_back(EntryOf(position, answer));
    if (answer.kind == ScoreAnswer::Kind::kAbsent) {
      table.push_back({Text::kBatchEntryAbsent, {{"number", position + 1}, {"name", pupil.Name}}});
    } else {
      table.push_back({Text::kBatchEntry,
                       {{"number", position + 1},
                        {"name", pupil.Name},
                        {"points", PointsShown(answer.points)}}});
    }
    if (Replaces(pupil, answer)) table.push_back({Text::kBatchReplaces, {SavedArg(pupil)}});
    if (found->second.repeated) table.push_back({Text::kBatchTwice});
  }
  // Shows the teacher the cut line that still waits for its other half; it is not among the
  // entries a Save would store.
  if (!batch.tail.empty()) table.push_back({Text::kBatchTail, {{"line", Quoted(batch.tail)}}});
  // A continuation marks the points as kept, while a fresh table over older waiting points does
  // not, so those are dropped and the teacher is told.
  return {.writes = {db::PutWaitingPoints(request.user, waiting)},
          .stage = waiting_stage,
          .actions = {Send{Reply{std::move(table), SaveOrCancel(waiting.ID)}}},
          .waiting_kept = extending != nullptr};
}

Outcome DecidePupilPicked(const Request& request, const WaitingRead& read) {
  auto pressed = vocab::ParsePupilData(vocab::kPointsForPupil, request.text);
  if (!pressed) return {};
  // The field called assessment_id holds the waiting ID here, as DecideNamedLine put it into the
  // button.
  auto awaited = Interrupted(request, read, pressed->assessment_id);
  if (!awaited) return {};
  const models::WaitingPoints& waiting = **read.waiting;
  const auto& candidates = waiting.Candidates;
  // A waiting table has no candidates, so this also turns away a pick that does not belong to what
  // waits.
  if (waiting.Entries.size() != 1 ||
      std::find(candidates.begin(), candidates.end(), pressed->position) == candidates.end()) {
    return {};
  }
  // The entry's own position is -1; the pupil comes from the press. The waiting points are dropped
  // in the same set of writes as the answer is stored.
  return StorePupilAnswer(request, *read.assessment.assessment, *read.assessment.pupils, *awaited,
                          pressed->position, AnswerOf(waiting.Entries[0]), /*named=*/true,
                          {db::DropWaitingPoints(request.user)});
}

Outcome DecideSaveWaiting(const Request& request, const WaitingRead& read) {
  auto id = WaitingIdAfter(vocab::kSaveWaiting, request.text);
  auto awaited = id ? Interrupted(request, read, *id) : std::nullopt;
  // Candidates mean that a choice of pupil is waiting, which Save cannot settle.
  if (!awaited || !(*read.waiting)->Candidates.empty()) {
    // A table dropped, saved, cancelled or replaced by a longer one: the
    // teacher learns that this Save stored nothing.
    return {.press_answer = Phrase{Text::kWaitingGone}};
  }
  const models::Assessment& assessment = *read.assessment.assessment;
  std::vector<models::Pupil> after = *read.assessment.pupils;
  Outcome outcome;
  for (const auto& entry : (*read.waiting)->Entries) {
    // A position outside the class is passed over, and being no write it is not counted as saved.
    if (entry.Position < 0 || static_cast<std::size_t>(entry.Position) >= after.size()) continue;
    ScoreAnswer answer = AnswerOf(entry);
    outcome.writes.push_back(StoreAnswer(request.user, assessment.ID, entry.Position, answer));
    Apply(after[static_cast<std::size_t>(entry.Position)], answer);
  }
  // Counted before the drop is added, so 25 answers are reported as 25 and not 26.
  auto saved = Count(outcome.writes.size());
  outcome.writes.push_back(db::DropWaitingPoints(request.user));
  // The phrase is said even when the sheet follows, so the teacher learns how many answers were
  // saved.
  MoveOn(outcome, assessment, after, {{Text::kBatchSaved, {{"count", saved}}}},
         /*say_before_sheet=*/true);
  outcome.if_write_failed = std::vector<Action>{Send{Say(Text::kSomethingWentWrong)}};
  return outcome;
}

// Serves the table and the choice of a pupil alike, as both put this button under their message.
// The question they interrupted is asked again, and a press that no longer matches does nothing.
Outcome DecideCancelWaiting(const Request& request, const WaitingRead& read) {
  auto id = WaitingIdAfter(vocab::kCancelWaiting, request.text);
  auto awaited = id ? Interrupted(request, read, *id) : std::nullopt;
  if (!awaited) return {};
  return {.writes = {db::DropWaitingPoints(request.user)},
          .stage = vocab::AssessmentStage(vocab::kStageAssessmentScores, *awaited),
          .actions = {AskAgain(*read.assessment.assessment, *read.assessment.pupils, *awaited,
                               {{Text::kBatchCancelled}})}};
}

// The three steps on waiting points only read and then pass the result on, so the decisions depend
// on nothing but their arguments.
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
  // The stage must be exactly the one this button was made for, assessment and position both, so a
  // button under an earlier question does nothing.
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
    // Position counts from zero and the list number from one.
    if (!Done(pupil))
      text.push_back({Text::kStudentLine, {{"number", pupil.Position + 1}, {"name", pupil.Name}}});
  }
  return {.actions = {AskAgain(*read.assessment, pupils, *pressed, std::move(text))}};
}

Outcome DecideSheetNow(const Request& request, const AssessmentRead& read) {
  auto pressed = vocab::ParsePupilData(vocab::kSheetNow, request.text);
  if (!pressed ||
      request.stage != vocab::AssessmentStage(vocab::kStageAssessmentScores, *pressed) ||
      AssessmentUnusable(read, pressed->position)) {
    return {};
  }
  // The sheet goes first, so the question stays the last message. Entry is not over, so the
  // templates do not follow and the stage is left alone.
  return {.actions = {SheetOf(*read.assessment, /*templates_after=*/false),
                      AskAgain(*read.assessment, *read.pupils, *pressed)}};
}

Outcome PupilsLeft(const Request& request, db::Reader db) {
  // Read here just to learn which assessment to load; DecidePupilsLeft reads the data again and
  // checks it against the stage.
  auto pressed = vocab::ParsePupilData(vocab::kPupilsLeft, request.text);
  if (!pressed) return {};
  return DecidePupilsLeft(request, ReadAssessment(db, request.user, pressed->assessment_id));
}

Outcome SheetNow(const Request& request, db::Reader db) {
  auto pressed = vocab::ParsePupilData(vocab::kSheetNow, request.text);
  if (!pressed) return {};
  return DecideSheetNow(request, ReadAssessment(db, request.user, pressed->assessment_id));
}

// Lets a message that arrives while points wait be handled as an answer to the interrupted
// question. It drops nothing itself: the flag it sets records that points were waiting, and
// WaitingPointsDropped finishes the work. An edited message, or any other stage, passes through
// unchanged.
Request DroppingWaitingPoints(const Request& request) {
  auto awaited = vocab::ParseAssessmentStage(vocab::kStageAssessmentWaiting, request.stage);
  if (request.edited || !awaited) return request;
  Request routed = request;
  routed.stage = vocab::AssessmentStage(vocab::kStageAssessmentScores, *awaited);
  routed.points_waiting = true;
  return routed;
}

// Takes the request as routed, whose stage is already the scores one, together with the Outcome of
// the step that handled it.
void WaitingPointsDropped(const Request& routed, Outcome& outcome) {
  if (outcome.waiting_kept) return;
  // Goes before the step's own writes: a step may have put new waiting points, and a drop placed
  // after them would remove those instead.
  outcome.writes.insert(outcome.writes.begin(), db::DropWaitingPoints(routed.user));
  // Where the step chose no stage, the scores stage is stored; otherwise the teacher would stay in
  // the waiting stage with nothing waiting.
  if (!outcome.stage) outcome.stage = routed.stage;
  // Placed first, so the teacher reads that the earlier points were dropped before the reply to
  // the new message.
  outcome.actions.insert(outcome.actions.begin(), Send{Say(Text::kWaitingDropped)});
}

}  // namespace handlers
