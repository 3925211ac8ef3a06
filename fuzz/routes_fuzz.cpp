// The update loop's routing: any text, stage and callback data find at most
// one route, the first in table order that holds; no two callback routes, and
// no two stage routes, hold for the same value, so their order decides
// nothing; the stage is read at most once and only when a route needs it; and
// every value the builders write reaches its own route.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bot/routes.h"
#include "check.h"
#include "handlers/menu.h"
#include "handlers/vocabulary.h"

namespace {

using fuzz::Check;
namespace vocab = handlers::vocab;

// Any match other than kEquals is read as a prefix, so the route's value may be followed by
// anything, such as the ID after a stage's name. This restates the rule apart from the lookups, so
// the checks below have something of their own to compare with.
bool Holds(bot::Match match, std::string_view subject, std::string_view value) {
  return match == bot::Match::kEquals ? subject == value : subject.starts_with(value);
}

// Walks the whole table instead of stopping at the first hit, because the later routes are needed
// to count the stage routes that hold. Text routes are left out of that count, since a menu text
// and a stage may both hold and table order then decides.
void CheckMessage(std::string_view text, std::string_view stage) {
  const bot::MessageRoute* expected = nullptr;
  int stage_routes = 0;
  // The reference matters: expected points into the table itself and is compared by address, so a
  // copied route would never equal the one found.
  for (const auto& route : bot::MessageRoutes()) {
    bool by_stage = route.subject == bot::MessageRoute::kStage;
    if (Holds(route.match, by_stage ? stage : text, route.value)) {
      if (!expected) expected = &route;
      if (by_stage) ++stage_routes;
    }
  }
  Check(bot::FindMessageRoute(text, stage) == expected, "the first message route that holds wins");
  Check(stage_routes <= 1, "at most one stage route holds for a stage");
}

void CheckEdit(std::string_view stage) {
  // Every stage that awaits typed text answers an edit, points waiting for
  // Save included; idle, an edit is no news.
  bool awaits_text = stage.starts_with(vocab::kStageAssessmentWaiting);
  for (const auto& route : bot::MessageRoutes()) {
    // Text routes are skipped, as they say nothing about whether a stage awaits typing. Only the
    // presence of an edit route is compared, not which one it is.
    if (route.subject == bot::MessageRoute::kStage && Holds(route.match, stage, route.value)) {
      awaits_text = true;
    }
  }
  Check((bot::FindEditRoute(stage) != nullptr) == awaits_text,
        "every stage that awaits typed text, and no other, answers an edited message");
}

// Whose message it is and whether it is an edit pick the table, and nothing else.
void CheckRouteMessage(const std::string& text, const std::string& stage) {
  for (bool edited : {false, true}) {
    for (bool registered : {false, true}) {
      handlers::Request request;
      request.edited = edited;
      request.registered = registered;
      request.text = text;
      request.stage = stage;
      const bot::MessageRoute* route = bot::RouteMessage(request);
      if (edited) {
        // Both table lookups are checked on their own in CheckEdit and CheckMessage, so here it is
        // enough that RouteMessage hands back the same pointer.
        Check(route == (registered ? bot::FindEditRoute(stage) : nullptr),
              "an edit takes an edit's route, and only a registered teacher's");
      } else if (!registered) {
        Check(route != nullptr && route->step == handlers::Unregistered,
              "every message of someone without a row goes to the registration");
      } else {
        Check(route == bot::FindMessageRoute(text, stage), "a teacher's message takes the table");
      }
    }
  }
}

void CheckCallback(std::string_view data, const std::string& stage) {
  int holding = 0;
  // Counts by data alone, ignoring required_stage, so two routes for the same data are refused
  // even if different stages would keep them apart.
  for (const auto& route : bot::CallbackRoutes()) holding += Holds(route.match, data, route.value);
  Check(holding <= 1, "at most one callback route holds for any data");
  const bot::CallbackRoute* expected = nullptr;
  bool needs_stage = false;
  for (const auto& route : bot::CallbackRoutes()) {
    // Set before the match is tried, so a route bound to a stage counts once the walk reaches it,
    // even if its value does not fit the data. With such a route third in the table, data taken by
    // the first expects 0 reads and data that no route takes expects 1.
    needs_stage = needs_stage || !route.required_stage.empty();
    if (!route.required_stage.empty() && route.required_stage != stage) continue;
    if (Holds(route.match, data, route.value)) {
      expected = &route;
      break;
    }
  }
  int reads = 0;
  // The stage is passed as a function so that the lookup decides whether to read it; the counter
  // shows how often it did.
  const bot::CallbackRoute* found = bot::FindCallbackRoute(data, [&] {
    ++reads;
    return stage;
  });
  Check(found == expected, "the first callback route that holds wins");
  Check(reads == (needs_stage ? 1 : 0), "the stage is read once, and only when a route needs it");
}

void CheckBuiltValues(std::int64_t id, std::string_view text) {
  auto id_text = std::to_string(id);
  struct {
    std::string stage;
    std::string_view route;
  } stages[] = {
      {vocab::WithID(vocab::kStageAddStudents, id), vocab::kStageAddStudents},
      {vocab::WithID(vocab::kStageRemoveStudents, id), vocab::kStageRemoveStudents},
      {vocab::WithID(vocab::kStageTemplateCriteria, id), vocab::kStageTemplateCriteria},
      {vocab::ChooseClassStage(id_text), vocab::kStageChooseClass},
      {vocab::AssessmentStage(vocab::kStageAssessmentScores, {id, id / 3}),
       vocab::kStageAssessmentScores},
      {vocab::AssessmentStage(vocab::kStageCorrectPoints, {id, id / 3}),
       vocab::kStageCorrectPoints},
  };
  for (const auto& s : stages) {
    const bot::MessageRoute* route = bot::FindMessageRoute(text, s.stage);
    Check(route != nullptr, "a built stage has a route");
    // The fuzzed text may happen to be a menu text, which can win over the stage, so the route's
    // subject tells which of the two was matched before its value is judged.
    if (route->subject == bot::MessageRoute::kStage) {
      Check(route->value == s.route, "a built stage reaches its own route");
    } else {
      Check(text == route->value, "only a menu text outranks a built stage");
    }
  }

  // The list is kept by hand: a prefix missing here is not tried with an ID. Comparing the route's
  // value with the prefix also catches a shorter prefix that takes a longer one's data.
  std::string_view prefixes[] = {
      vocab::kManageClass,
      vocab::kAddStudents,
      vocab::kRemoveStudents,
      vocab::kDeleteClass,
      vocab::kManageTemplate,
      vocab::kDeleteTemplate,
      vocab::kUseTemplate,
      vocab::kAbandonTemplate,
      vocab::kConfirmDeleteTemplate,
      vocab::kClassAssessments,
      vocab::kTemplateAssessments,
      vocab::kAssessment,
      vocab::kAssessmentSheet,
      vocab::kCorrectAssessment,
      vocab::kContinueAssessment,
      vocab::kDeleteAssessment,
      vocab::kConfirmDeleteAssessment,
  };
  for (std::string_view prefix : prefixes) {
    // The stage is fixed to the one for deleting a template, so that a route requiring it can be
    // found; a route bound to another stage would be passed over.
    const bot::CallbackRoute* route = bot::FindCallbackRoute(
        vocab::WithID(prefix, id), [] { return std::string(vocab::kStageDeleteTemplate); });
    Check(route != nullptr && route->value == prefix, "a built button reaches its own route");
  }
  for (std::string_view prefix :
       {vocab::kPreviousPupil, vocab::kAbsentPupil, vocab::kCorrectPupil}) {
    const bot::CallbackRoute* route = bot::FindCallbackRoute(vocab::PupilData(prefix, {id, id / 3}),
                                                             [] { return std::string(); });
    Check(route != nullptr && route->value == prefix, "a pupil's button reaches its own route");
  }
  // Dividing by -2 gives the second ID another sign and size, so swapped IDs would show: 10 gives
  // -5. It cannot overflow, even for the lowest 64-bit value, as dividing by -1 would.
  std::string resend = vocab::ResendSheetData(id, id / -2);
  const bot::CallbackRoute* route = bot::FindCallbackRoute(resend, [] { return std::string(); });
  Check(route != nullptr && route->value == vocab::kResendSheet,
        "the resend button reaches its own route");
  Check(resend.size() <= 64, "the resend button's data fits Telegram's 64 bytes");
  auto ids = vocab::ParseResendSheetData(resend);
  Check(ids && ids->template_id == id && ids->class_id == id / -2,
        "the resend button's IDs read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // Integers are taken from the end of the input and strings from its front. With no input left
  // this gives the lowest 64-bit value, so the builders must cope with negative IDs too.
  auto id = provider.ConsumeIntegral<std::int64_t>();
  std::string stage = provider.ConsumeRandomLengthString(96);
  // Takes all that is left, so it has to come after the other two draws. The same bytes then serve
  // as message text and as callback data.
  std::string text = provider.ConsumeRemainingBytesAsString();
  CheckMessage(text, stage);
  CheckEdit(stage);
  CheckRouteMessage(text, stage);
  CheckCallback(text, stage);
  CheckBuiltValues(id, text);
  return 0;
}
