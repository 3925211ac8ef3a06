#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/listed_pupils.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "models/records.h"
#include "sheet/exchange.h"

// A class list sent as a file on the names prompt. The step only asks for
// the file to be read (ReadClassList); a worker fetches it, has the sheet
// service read it, and shows the names found, which wait in the store for
// "Add" or "Cancel". Nothing is added to the class before "Add".
namespace handlers {

// The largest file taken; Telegram's file_size, when it comes, refuses a
// larger one before any download.
inline constexpr std::size_t kMaxClassFileBytes = sheet::names::kMaxFileBytes;

// The prompt of "From a file": the names prompt's stage, saying a file may be sent.
Reply StudentFileQuestion(std::string_view class_id_text);
Outcome ClassFilePrompt(const Request& request, db::Reader db);

// A document on the names prompt: the file is to be read, or refused at once
// when Telegram says it is too large.
Outcome DecideClassFile(const Request& request);

// What a file's reading ends in: the teacher's reply, and the names to keep
// waiting for a press when there are any to add.
struct ListedDecision {
  Reply reply;
  std::optional<db::ListedPupils> listed;
};
// The names the service found, cleaned as a pasted list is (CleanPupilNames:
// list numbers and stray blanks dropped, a name the class keeps or the file
// repeats left out and said), each at most kMaxNameLength and the class at
// most kMaxPupils in all, otherwise the whole file is refused; shown
// numbered with "Add" and "Cancel". kept: the names of the class's pupils.
ListedDecision DecideListedNames(const ReadClassList& asked, const models::Class& record,
                                 const std::vector<std::string>& kept,
                                 const std::vector<std::string>& names);
// The reply to a file the service refused, or that could not be read at all
// (nothing: the download or the exchange failed).
Reply ClassFileRefused(std::int64_t class_id, std::optional<sheet::names::Refusal> refusal);
// A name that lost letters to an encoding: "?" stands where a letter was.
bool Doubtful(std::string_view name);

// The presses on the names found; a press of a list that no longer waits
// (replaced, added, cancelled) does nothing.
Outcome AddListedPupils(const Request& request, db::Reader db);
Outcome CancelListedPupils(const Request& request, db::Reader db);
// The names of a class's pupils, as a list is cleaned against them.
common::Result<std::vector<std::string>> PupilNames(db::Reader db, std::int64_t class_id,
                                                    std::int64_t user);
// The same, from what was read: the list waiting and the names of the
// class's pupils, against which the list is cleaned again (pupils may have
// been added since it was shown).
Outcome DecideAddListed(const Request& request,
                        const common::Result<std::optional<db::ListedPupils>>& listed,
                        const common::Result<std::vector<std::string>>& kept);
Outcome DecideCancelListed(const Request& request,
                           const common::Result<std::optional<db::ListedPupils>>& listed);

}  // namespace handlers
