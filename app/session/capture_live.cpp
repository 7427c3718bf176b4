#include "app/session/capture_live.h"

#include "app/session/session.h"

namespace vorma::app::session {

namespace {

constexpr std::string_view kImportedSource = "imported";

bool other_meeting(std::string_view meeting, std::optional<std::string_view> except) {
  return !except || meeting != *except;
}

} // namespace

bool capture_is_live(const SessionState& state, std::optional<std::string_view> except_meeting) {
  // An imported file's session goes live without a live mark.
  if (state.meeting_id && state.live_mark != 0)
    return other_meeting(*state.meeting_id, except_meeting);
  if (state.starting_slot && state.starting_slot->source != kImportedSource)
    return other_meeting(state.starting_slot->meeting_id, except_meeting);
  return false;
}

bool capture_is_live(SessionRegistry& registry, std::optional<std::string_view> except_meeting) {
  auto session = registry.lock_session();
  return capture_is_live(*session, except_meeting);
}

} // namespace vorma::app::session
