// Placeholder until identity resolution lands.
#include "app/engine/persistence/start_identity.h"

namespace vorma::app::engine {
MeetingIdentity resolve_meeting_identity(AppHandle&, const IdentityRequest& request) {
  return MeetingIdentity{.kind = MeetingIdentity::Kind::Fresh,
                         .meeting_id = {},
                         .source = request.source,
                         .detected_app = request.detected_app};
}
MeetingIdentity resolve_identity_auto(database::DbPool&, double, const IdentityRequest& request,
                                      const settings::CalendarVisibilitySettings&) {
  return MeetingIdentity{.source = request.source, .detected_app = request.detected_app};
}
std::optional<std::string> choose_promotion_candidate(std::span<const meetings::Meeting>, double) {
  return std::nullopt;
}
std::vector<std::string> meeting_platforms(const meetings::Meeting&) { return {}; }
CallLink call_link_for_start(AppHandle&, StartOrigin origin, const AppHint&) {
  return CallLink::none(origin);
}
} // namespace vorma::app::engine
