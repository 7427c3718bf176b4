// Which meeting row a recording start binds to, and which call application
// it is tied to. A scheduled meeting named explicitly wins; otherwise one that
// is under way or about to begin is picked by the time rules; otherwise the
// recording gets a fresh row.
//
//   auto identity = resolve_meeting_identity(app, request);
//   auto link = call_link_for_start(app, StartOrigin::User, AppHint{});
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/engine/persistence/start_types.h"
#include "app/meetings/meeting.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::settings {
struct CalendarVisibilitySettings;
}

namespace vorma::app::engine {

// What the start knows of the call application: nothing, one app, or the
// meeting's join platforms (possibly none).
using AppHint = std::variant<std::monostate, AppIndex, std::vector<std::string>>;

// Resolves the identity against the database of `app` (a fresh id when the
// state is not registered) and logs the decision.
MeetingIdentity resolve_meeting_identity(AppHandle& app, const IdentityRequest& request);

MeetingIdentity resolve_identity_auto(database::DbPool& db, double now,
                                      const IdentityRequest& request,
                                      const settings::CalendarVisibilitySettings& visibility);

// The scheduled rows a start could bind to, split by the microphone rule.
struct PromotionCandidates {
  std::vector<meetings::Meeting> kept;
  // Dropped because none of their join platforms is in the rule's set.
  std::vector<std::pair<meetings::Meeting, std::vector<std::string>>> mic_dropped;
};

// Nothing when the query failed (logged).
std::optional<PromotionCandidates>
promotion_candidates_for_start(database::DbPool& db, double now,
                               const settings::CalendarVisibilitySettings& visibility,
                               const IdentityRequest& request);

// Whether a row lies in the start window: under way (it has an end, has begun
// and is more than 120 s from its end) or starting within 300 s either side.
bool in_start_window(const meetings::Meeting& row, double now);

// The scheduled row to bind to by the time rules, if any.
std::optional<std::string> choose_promotion_candidate(std::span<const meetings::Meeting> rows,
                                                      double now);

// The meeting's join-platform keys, sorted and distinct.
std::vector<std::string> meeting_platforms(const meetings::Meeting& meeting);

// The call link of a start: none without `auto_stop_enabled` or a hint;
// bound to a candidate that holds the microphone (`mic_users`), else waiting
// for the candidates. A join-platform hint takes the enabled apps of those
// platforms and falls back to the enabled browsers when a platform has no app
// of its own (or there are no platforms). `enabled` is `enabled_app_mask`.
CallLink compute_call_link(const recording::CallAppCatalogue& apps, AppSet enabled,
                           StartOrigin origin, const AppHint& hint, AppSet mic_users,
                           bool auto_stop_enabled);

// The start's call link from the current call apps, microphone users and
// `autoStopEnabled` of `app`.
CallLink call_link_for_start(AppHandle& app, StartOrigin origin, const AppHint& hint);

} // namespace vorma::app::engine
