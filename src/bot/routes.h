#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/request.h"

namespace bot {

// kEquals: the whole value; kPrefix: a value that begins with it.
enum class Match { kEquals, kPrefix };

// A route for a registered user's message: tested against the whole text
// (the main-menu words) or against the user's stage.
struct MessageRoute {
  enum Subject { kText, kStage } subject;
  Match match;
  std::string_view value;
  handlers::Step step;
  // Taken by a head teacher's message only; anyone else's goes on to the
  // routes after it, as any other text would.
  bool head_teachers_only = false;
};

// A route for a button press, tested against its callback data. A route that
// needs a stage also requires the presser's stage to equal it exactly.
struct CallbackRoute {
  Match match;
  std::string_view value;
  handlers::Step step;
  std::string_view required_stage = {};
};

// Whether the order of the routes decides nothing: no prefix route's value
// begins another route's value, so a value holds for one route at most. An
// exact value may begin another ("Assessments" begins "Assessments of class ").
template <typename Route>
constexpr bool PrefixesStandApart(std::span<const Route> routes) {
  for (const Route& prefix : routes) {
    if (prefix.match != Match::kPrefix) continue;
    for (const Route& other : routes) {
      if (&other != &prefix && other.value.starts_with(prefix.value)) return false;
    }
  }
  return true;
}

// The routes in the order they are tested; the first that holds wins, which
// only ever decides between a main-menu text and the stage: the callback
// routes, and the stage routes, stand apart (checked when compiled).
const std::vector<MessageRoute>& MessageRoutes();
std::span<const CallbackRoute> CallbackRoutes();

// The route of a registered teacher's new message.
const MessageRoute* FindMessageRoute(std::string_view text, std::string_view stage,
                                     bool head_teacher = false);
// The route of an edited message: every stage that awaits typed text answers
// one (edits are not read); idle, an edit is no news.
const MessageRoute* FindEditRoute(std::string_view stage);
// The route of any message from a private chat: an edit's route for an edit
// (only a registered teacher's is news), the registration for anything
// someone without a row sends, else the first route that holds. Nothing: the
// message changes nothing but its record.
const MessageRoute* RouteMessage(const handlers::Request& request);
// The outcome of a message: its route's step decides. A message while points
// wait for a press is taken as the score entry they interrupted would take
// it, and its outcome drops them and says so, unless score entry kept them
// (a part of a paste that Telegram split).
handlers::Outcome TakeMessage(const handlers::Request& request, db::Reader db);
// read_stage is called at most once, and only when a route that needs the
// stage is reached.
const CallbackRoute* FindCallbackRoute(std::string_view data,
                                       const std::function<std::string()>& read_stage);

}  // namespace bot
