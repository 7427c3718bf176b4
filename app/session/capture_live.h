// Whether a recording is capturing now: a live or starting recording, not the
// transcription of an imported file. Work that competes with a capture for
// the machine (the local model's start, a summary on the local model, a
// dictation clean-up) holds back while it is true.
//
//   if (capture_is_live(*state->session)) return yield();
//   if (capture_is_live(*state->session, meeting_id)) ...   // another meeting records
#pragma once

#include <optional>
#include <string_view>

namespace vorma::app::session {

class SessionRegistry;
struct SessionState;

// True while a capture is live or being started; with `except_meeting`, only
// when that capture belongs to another meeting. Read under the session lock.
bool capture_is_live(SessionRegistry& registry,
                     std::optional<std::string_view> except_meeting = std::nullopt);

// The same on a record whose session lock the caller holds.
bool capture_is_live(const SessionState& state,
                     std::optional<std::string_view> except_meeting = std::nullopt);

} // namespace vorma::app::session
