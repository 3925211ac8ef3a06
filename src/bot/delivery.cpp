/*
 * Carries out the slower requests for a teacher: a mark sheet, a school summary, or the names in a
 * class list file. Deliver picks the method by the document's type; each method reads the store,
 * calls the sheet service and answers the teacher in the chat. The cause of a failure goes to the
 * log or the metrics, while the teacher gets a reply in their own language. EncodeDocument and
 * DecodeDocument turn the same requests into JSON and back, so a request can be carried as text.
 */
#include "bot/delivery.h"

#include <fmt/format.h>

#include <utility>

#include "bot/report.h"
#include "bot/screens.h"
#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "db/assessments.h"
#include "db/classes.h"
#include "db/listed_pupils.h"
#include "handlers/class_file.h"
#include "handlers/school.h"

namespace bot {
namespace {

using JsonValue = nlohmann::json;

// A workbook's fault as the log shows it: the teacher's words in English,
// then what the store or the service said.
std::string Logged(handlers::SheetFault fault, bool summary, const common::Error& cause) {
  return common::OneLine(handlers::Render(handlers::Language::kEnglish,
                                          handlers::Phrase{handlers::FaultText(fault, summary)}) +
                         " " + cause.Logged());
}

}  // namespace

// The single outer key names the kind of document. DecodeDocument looks for the same keys and
// member names, so a change to one must be made in both, and JSON written before the change may no
// longer be read.
std::string EncodeDocument(const Document& document) {
  if (const auto* sheet = std::get_if<handlers::DeliverSheet>(&document)) {
    return common::json::Dump(JsonValue{{"sheet",
                                         {{"assessment_id", sheet->assessment_id},
                                          {"template_id", sheet->template_id},
                                          {"class_id", sheet->class_id},
                                          {"class_name", sheet->class_name},
                                          {"template_name", sheet->template_name},
                                          {"students", sheet->students},
                                          {"templates_after", sheet->templates_after}}}});
  }
  if (const auto* list = std::get_if<handlers::ReadClassList>(&document)) {
    return common::json::Dump(JsonValue{{"class_list",
                                         {{"class_id", list->class_id},
                                          {"list_id", list->list_id},
                                          {"file_id", list->file_id},
                                          {"file_name", list->file_name}}}});
  }
  // Whatever is neither a sheet nor a class list must be a summary here; std::get throws for any
  // other type.
  const auto& summary = std::get<handlers::DeliverSummary>(document).summary;
  // A missing grade is written as null and not left out, because the reader fetches it with at(),
  // which throws when the member is absent.
  return common::json::Dump(
      JsonValue{{"summary",
                 {{"group", summary.group},
                  {"grade", summary.grade ? JsonValue(*summary.grade) : JsonValue(nullptr)}}}});
}

// Gives nothing for text that is not JSON, for a value that is not an object, for an unknown kind,
// and for a member that is missing or of the wrong type.
std::optional<Document> DecodeDocument(std::string_view json) {
  // With exceptions off, a parse error yields a discarded value, which is not an object and so is
  // refused by the next line.
  JsonValue all = JsonValue::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!all.is_object()) return std::nullopt;
  // Both at() and get() report a bad member by throwing; the empty handler below lets that fall
  // through to the empty result.
  try {
    if (auto sheet = all.find("sheet"); sheet != all.end()) {
      return handlers::DeliverSheet{.assessment_id = sheet->at("assessment_id").get<std::int64_t>(),
                                    .template_id = sheet->at("template_id").get<std::int64_t>(),
                                    .class_id = sheet->at("class_id").get<std::int64_t>(),
                                    .class_name = sheet->at("class_name").get<std::string>(),
                                    .template_name = sheet->at("template_name").get<std::string>(),
                                    .students = sheet->at("students").get<std::size_t>(),
                                    .templates_after = sheet->at("templates_after").get<bool>()};
    }
    if (auto summary = all.find("summary"); summary != all.end()) {
      handlers::vocab::SummaryRef ref{.group = summary->at("group").get<std::string>(),
                                      .grade = std::nullopt};
      if (const auto& grade = summary->at("grade"); !grade.is_null()) {
        ref.grade = grade.get<std::string>();
      }
      return handlers::DeliverSummary{std::move(ref)};
    }
    if (auto list = all.find("class_list"); list != all.end()) {
      return handlers::ReadClassList{.class_id = list->at("class_id").get<std::int64_t>(),
                                     .list_id = list->at("list_id").get<std::int64_t>(),
                                     .file_id = list->at("file_id").get<std::string>(),
                                     .file_name = list->at("file_name").get<std::string>()};
    }
  } catch (const JsonValue::exception&) {
  }
  return std::nullopt;
}

void Deliverer::Deliver(std::int64_t user, handlers::Language language, const Document& document) {
  std::visit(
      [&](const auto& what) {
        using What = std::decay_t<decltype(what)>;
        // The last branch takes whichever type is left, so a new kind of document needs its own
        // branch before it.
        if constexpr (std::is_same_v<What, handlers::DeliverSheet>) {
          Sheet(user, language, what);
        } else if constexpr (std::is_same_v<What, handlers::DeliverSummary>) {
          Summary(user, language, what);
        } else {
          ClassList(user, language, what);
        }
      },
      document);
}

// A reply that cannot be sent is only reported, since there is no other way to reach the teacher
// from here.
void Deliverer::Send(std::int64_t user, handlers::Language language, const handlers::Reply& reply) {
  if (auto sent = SendReply(ctx_.bot, user, language, reply); !sent) {
    Report(ctx_.metrics, handlers::SendFailed("{}"), sent.error());
  }
}

void Deliverer::Sheet(std::int64_t user, handlers::Language language,
                      const handlers::DeliverSheet& sheet) {
  // MarkSheet has already logged and counted its own failure, so only the teacher remains to be
  // told. That return also skips the template list, as there is no document for it to follow.
  auto workbook = MarkSheet(user, language, sheet.assessment_id);
  if (!workbook) {
    Send(user, language, handlers::MarkSheetFailed(workbook.error(), sheet.assessment_id));
    return;
  }
  auto caption = handlers::MarkSheetCaption(language, sheet.class_name, sheet.class_id,
                                            sheet.students, sheet.template_name, sheet.template_id);
  auto sent = ctx_.bot.SendDocument(user, sheet.class_name + ".xlsx", *workbook, caption);
  // Reached only when the workbook exists, so each request is counted once: here by whether it was
  // sent, or in MarkSheet when it was never made.
  ctx_.metrics.Count(common::metric::kSheets, {sent ? "made" : "failed"});
  if (!sent) {
    Report(ctx_.metrics, handlers::SendFailed("{}"), sent.error());
    Send(user, language, handlers::MarkSheetNotDelivered(sheet.assessment_id));
  }
  // The template list follows a document, sent or not.
  if (!sheet.templates_after) return;
  auto screen = LoadScreen(ctx_.db, user, {handlers::Screen::Kind::kTemplates});
  // Both outcomes are brought to one status, so a screen that did not load and one that was not
  // sent share the report below.
  common::Status shown =
      screen ? SendReply(ctx_.bot, user, language, *screen) : common::Fail(screen.error());
  if (!shown) Report(ctx_.metrics, handlers::ScreenFailed::Silent(), shown.error());
}

// Returns the workbook's bytes, or only the kind of fault for the teacher's reply; the underlying
// cause stays behind in the log and the metrics.
std::expected<std::string, handlers::SheetFault> Deliverer::MarkSheet(std::int64_t user,
                                                                      handlers::Language language,
                                                                      std::int64_t assessment_id) {
  // The teacher reads what happened in their language; the raw failure,
  // which only English shows them, is the operator's. The operator's guide
  // quotes this line.
  auto failed = [&](handlers::SheetFault fault, const common::Error& cause) {
    common::Logf(common::Priority::kWarning, "the mark sheet of assessment {} was not made: {}",
                 assessment_id, Logged(fault, false, cause));
    CountIfDatabase(ctx_.metrics, cause);
    ctx_.metrics.Count(common::metric::kSheets, {"failed"});
    return std::unexpected(fault);
  };
  db::Reader db = ctx_.db;
  auto assessment = db::GetAssessment(db, user, assessment_id);
  if (!assessment) return failed(handlers::SheetFault::kNotRead, assessment.error());
  auto pupils = db::GetPupils(db, user, assessment_id);
  if (!pupils) return failed(handlers::SheetFault::kNotRead, pupils.error());
  auto body =
      sheet_client::EncodeXLSXRequest(handlers::MarkSheetRequest(*assessment, *pupils, language));
  auto workbook = ctx_.sheet.MarkSheet(body);
  // The service's error has two parts: its kind decides what the teacher reads, its cause is what
  // the operator reads.
  if (!workbook) return failed(handlers::FaultOf(workbook.error().kind), workbook.error().cause);
  // The move must be spelled out: the dereferenced result is not a plain local name, so the return
  // would otherwise copy the whole workbook.
  return std::move(*workbook);
}

void Deliverer::Summary(std::int64_t user, handlers::Language language,
                        const handlers::DeliverSummary& asked) {
  const handlers::vocab::SummaryRef& summary = asked.summary;
  // For a group G and grade 7 this reads "G, grade 7"; without a grade it is just "G".
  std::string which = summary.group + (summary.grade ? ", grade " + *summary.grade : "");
  auto failed = [&](handlers::SheetFault fault, const common::Error& cause) {
    // The operator's guide quotes this line.
    common::Logf(common::Priority::kWarning, "the school's summary of {} was not made: {}", which,
                 Logged(fault, true, cause));
    CountIfDatabase(ctx_.metrics, cause);
    Send(user, language, handlers::SummaryFailed(fault, summary));
  };
  // A plan ends in one of three ways: an error from the store, a ready reply with no workbook to
  // make, or a body to send to the service.
  auto plan = PlanSummary(language, summary);
  if (!plan) return failed(handlers::SheetFault::kNotRead, plan.error());
  // This only adds a line to the log; whether a workbook is made is decided by the plan's body
  // below.
  if (plan->too_large) {
    common::Logf("the school's summary of {} holds {} assessments, more than one workbook can",
                 which, plan->assessments);
  }
  // A plan without a body must hold a reply, which is dereferenced here without a test.
  if (!plan->body) {
    Send(user, language, *plan->reply);
    return;
  }
  auto workbook = ctx_.sheet.Summary(*plan->body);
  if (!workbook) return failed(handlers::FaultOf(workbook.error().kind), workbook.error().cause);
  auto sent = ctx_.bot.SendDocument(user, plan->file_name, *workbook, plan->caption);
  if (!sent) {
    Report(ctx_.metrics, handlers::SendFailed("{}"), sent.error());
    Send(user, language, handlers::SummaryNotDelivered(summary));
    // Returning here keeps the line below, which records that the summary was given, from being
    // written for one that never arrived.
    return;
  }
  // Who was given which summary, and no name: the operator's guide quotes this line.
  common::Logf("the school's summary of {} was given to head teacher {}: {} assessments", which,
               user, plan->assessments);
}

// Finds the file, downloads it, has the service read the names, then compares them with the class.
// Every step that fails ends in refused, which logs the reason and sends the teacher one reply; a
// refusal kind is passed only when the file itself is at fault.
void Deliverer::ClassList(std::int64_t user, handlers::Language language,
                          const handlers::ReadClassList& asked) {
  // Why no names came, for the operator; the teacher is told in their words.
  // The operator's guide quotes this line.
  auto refused = [&](std::optional<sheet::names::Refusal> refusal, std::string_view why) {
    common::Logf(common::Priority::kWarning, "the class list sent by teacher {} was not read: {}",
                 user, why);
    Send(user, language, handlers::ClassFileRefused(asked.class_id, refusal));
  };
  constexpr auto kTooLarge = sheet::names::Refusal::kTooLarge;
  auto file = ctx_.bot.GetFile(asked.file_id);
  if (!file) {
    // Telegram serves no file over 20 MB.
    bool too_big = file.error().text == "Bad Request: file is too big";
    return refused(too_big ? std::optional(kTooLarge) : std::nullopt, file.error().Logged());
  }
  // A size stated up front saves the download. It may be absent, so the download is given the same
  // limit and reports when the file goes over it.
  if (file->file_size &&
      *file->file_size > static_cast<std::int64_t>(handlers::kMaxClassFileBytes)) {
    return refused(kTooLarge, fmt::format("the file has {} bytes", *file->file_size));
  }
  auto download = ctx_.bot.DownloadFile(file->file_path, handlers::kMaxClassFileBytes);
  if (!download) return refused(std::nullopt, download.error().Logged());
  if (download->too_large) {
    return refused(kTooLarge,
                   fmt::format("the file has more than {} bytes", handlers::kMaxClassFileBytes));
  }
  auto read = ctx_.sheet.Names(asked.file_name, download->bytes);
  // No answer from the service is not the file's fault, so no refusal kind is given; a file the
  // service read and turned down is handled next.
  if (!read) return refused(std::nullopt, read.error().cause.Logged());
  if (read->refusal) {
    // The word is looked up by the enum's number, so the table must keep the order of the Refusal
    // values.
    return refused(read->refusal,
                   fmt::format("the sheet service refused it as {}",
                               sheet::names::kRefusalWords[static_cast<int>(*read->refusal)]));
  }
  // The class is read only now, after the slow download and reading, so the names are compared
  // with its present pupils.
  db::Reader db = ctx_.db;
  auto record = db::GetClassByUserID(db, user, asked.class_id);
  // When the class cannot be read, its error is carried over into kept. The one test below then
  // covers both reads, and record holds a value after it.
  auto kept = record ? handlers::PupilNames(db, asked.class_id, user)
                     : common::Result<std::vector<std::string>>(std::unexpected(record.error()));
  if (!kept) {
    CountIfDatabase(ctx_.metrics, kept.error());
    return refused(std::nullopt, kept.error().Logged());
  }
  // The class was deleted while its file was read.
  if (record->ID == 0) return refused(std::nullopt, "the teacher has no such class any more");
  auto decided = handlers::DecideListedNames(asked, *record, *kept, read->names);
  if (decided.listed) {
    // The list is stored before the reply goes out, so the teacher is not told of names that were
    // never kept.
    auto stored =
        ctx_.db.Transaction({db::PutListedPupils(user, *decided.listed)}, db::Commit::kDurable);
    if (!stored) {
      Report(ctx_.metrics, handlers::WriteFailed("{}"), stored.error());
      // Replaces the decided reply, which would speak of a list that was not stored.
      return Send(user, language, handlers::ClassFileRefused(asked.class_id, std::nullopt));
    }
    common::Logf("a class list of {} names for class {} waits for teacher {}",
                 decided.listed->Names.size(), asked.class_id, user);
  }
  // Also reached when there was nothing to store; the reply then says what was decided.
  Send(user, language, decided.reply);
}

// Reads in two steps, first the year's assessments and then the points of the chosen ones. A
// failed read returns its error at once, which Summary reports as not read.
common::Result<handlers::SummaryPlan> Deliverer::PlanSummary(
    handlers::Language language, const handlers::vocab::SummaryRef& summary) {
  db::Reader db = ctx_.db;
  ASSIGN_OR_RETURN(auto all, db::GetSchoolAssessments(db, summary.Year()));
  // The store's counts tell a group too large before its points are read.
  auto choice = handlers::ChooseSummary(all, summary);
  // Stays empty when the choice asks for no points, and the second query is then skipped.
  std::vector<models::AssessedPoints> points;
  if (auto ids = choice.PointsToRead(); !ids.empty()) {
    ASSIGN_OR_RETURN(points, db::GetAssessedPoints(db, ids));
  }
  return handlers::PlanSummary(choice, points, summary, language);
}

}  // namespace bot
