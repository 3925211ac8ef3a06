#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "handlers/outcome.h"
#include "handlers/points.h"
#include "handlers/pupil_names.h"
#include "handlers/pupil_question.h"
#include "handlers/request.h"
#include "models/records.h"

// Score entry beyond the awaited pupil: a pupil named in any order, a whole
// class in one message, the points that wait for a press meanwhile, and where
// the entry stands.
namespace handlers {

// The write of one answer for one pupil.
db::Statement StoreAnswer(std::int64_t user, std::int64_t assessment_id, std::int64_t position,
                          const ScoreAnswer& answer);
// The reply to a malformed answer: the criteria in their form, under the
// buttons of the awaited question.
Send BadScoresReply(const models::Assessment& assessment, vocab::PupilRef awaited);

// Stores one answer for a pupil of the assessment (the awaited one, or one
// named), after the range check, then asks for the first pupil still
// awaited, or sends the mark sheet when none is. awaited is the question the
// teacher was answering; named says the answer named its pupil, so the
// acceptance says what it replaced. extra writes go in the same transaction.
Outcome StorePupilAnswer(const Request& request, const models::Assessment& assessment,
                         const std::vector<models::Pupil>& pupils, vocab::PupilRef awaited,
                         std::int64_t position, const ScoreAnswer& answer, bool named,
                         std::vector<db::Statement> extra = {});

// A message of one line that is not a pupil's points alone: a line too long
// to be a name and its points is refused before any matching; one that names
// its pupil is decided as DecideNamedLine does; anything else is nothing.
std::optional<Outcome> DecideOneLine(const Request& request, const models::Assessment& assessment,
                                     const std::vector<models::Pupil>& pupils,
                                     vocab::PupilRef awaited);
// A line that names its pupil ("Ахметова 3 4", "ахм н").
Outcome DecideNamedLine(const Request& request, const models::Assessment& assessment,
                        const std::vector<models::Pupil>& pupils, vocab::PupilRef awaited,
                        NamedLine line);

// Whether a message of several lines is a whole class's batch: one of its
// lines names one of the pupils or more, or is a full row of points. (One
// pupil's points, one a line, are read before this.)
// names: the class's, folded once for every reading of the message.
bool IsBatch(std::string_view text, std::size_t criteria, ClassNames& names);
// The table of what a batch says, with Save and Cancel; nothing is stored yet.
// Every line keeps its pupil's place: a row goes to the next pupil in class
// order from the awaited one, an empty row gives that pupil nothing, and a
// line that cannot be read sends the whole message back with why. extending
// is the batch table that waits, which a part of a paste Telegram split
// continues: its rows go on where the table's stopped, and the table is
// offered again whole.
Outcome DecideBatch(const Request& request, const models::Assessment& assessment,
                    const std::vector<models::Pupil>& pupils, ClassNames& names,
                    vocab::PupilRef awaited, const models::WaitingPoints* extending = nullptr);
// Whether a message continues the batch table that waits rather than drops it.
bool ExtendsBatch(std::string_view text, const models::WaitingPoints& waiting,
                  std::int64_t assessment_id, std::size_t criteria, ClassNames& names);

// The presses on waiting points: a pupil among several of a name, Save and
// Cancel. Each is taken only for the points waiting now, once.
Outcome PupilPicked(const Request& request, db::Reader db);
Outcome SaveWaitingPoints(const Request& request, db::Reader db);
Outcome CancelWaitingPoints(const Request& request, db::Reader db);
struct WaitingRead {
  common::Result<std::optional<models::WaitingPoints>> waiting =
      std::optional<models::WaitingPoints>();
  AssessmentRead assessment = {};
};
Outcome DecidePupilPicked(const Request& request, const WaitingRead& read);
Outcome DecideSaveWaiting(const Request& request, const WaitingRead& read);
Outcome DecideCancelWaiting(const Request& request, const WaitingRead& read);

// Under every question: who is left, and the mark sheet as it stands; the
// question is asked again after either.
Outcome PupilsLeft(const Request& request, db::Reader db);
Outcome SheetNow(const Request& request, db::Reader db);
Outcome DecidePupilsLeft(const Request& request, const AssessmentRead& read);
Outcome DecideSheetNow(const Request& request, const AssessmentRead& read);

// A message while points wait for a press: the request as the score entry
// they interrupted takes it (the same request when nothing waits, or for an
// edit). WaitingPointsDropped then adds the dropping, and the notice, to what
// the message's step decided.
Request DroppingWaitingPoints(const Request& request);
void WaitingPointsDropped(const Request& routed, Outcome& outcome);

}  // namespace handlers
