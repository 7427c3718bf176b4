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

// The scheduled row to bind to by the time rules, if any.
std::optional<std::string> choose_promotion_candidate(std::span<const meetings::Meeting> rows,
                                                      double now);

// The meeting's join-platform keys, sorted and distinct.
std::vector<std::string> meeting_platforms(const meetings::Meeting& meeting);

// The start's call link from the current call apps, microphone users and
// `autoStopEnabled` of `app`.
CallLink call_link_for_start(AppHandle& app, StartOrigin origin, const AppHint& hint);

} // namespace vorma::app::engine
