#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "models/records.h"

// The teacher's notes for an assessment's results analysis: the difficulties
// the pupils had, their causes and the planned correction work, asked one by
// one from the assessment's card. Each answer is stored as it comes, so a
// teacher who leaves halfway keeps what they answered; after the last one the
// mark sheet comes again with the notes under the analysis.
namespace handlers {

// The question of a note: what is written so far, the button that empties
// it, and the way back to the card. The first question says what follows.
Reply NoteQuestion(const models::Assessment& assessment, models::AnalysisNote note,
                   std::vector<Phrase> before = {});

// "📝 Notes for the analysis" on a card: the first question.
Outcome NotesForAnalysis(const Request& request, db::Reader db);
// A message while a note is awaited.
Outcome AnalysisNoteStep(const Request& request, db::Reader db);
// "🧹 Clear" under the question awaited now: the note is emptied.
Outcome ClearNote(const Request& request, db::Reader db);

// The decisions of the above, from what was read; exposed for tests.
Outcome DecideNotesForAnalysis(const Request& request, const models::Assessment& assessment,
                               const std::vector<models::Pupil>& pupils);
// A message in a note's stage: nothing typed (or a text holding a NUL) asks
// again, "-" keeps the note, a text over the limit is refused and asked
// again, anything else is stored.
Outcome DecideNoteMessage(const Request& request, const common::Result<models::Assessment>& read);
// The note of the stage takes written (nothing: it stays as it is), and the
// next question follows, or after the last one the mark sheet.
Outcome DecideNoteAnswer(const Request& request, const std::optional<std::string>& written,
                         const common::Result<models::Assessment>& read);

}  // namespace handlers
