// Bringing a chosen start live, and resuming an ended meeting: a resume
// parks while the models load, waits (at most 30 s) for the meeting's last
// post-stop work, or begins at once.
//
//   if (!begin_if_idle(app, staged_start(identity), link)) report_busy();
//   resume_recording(app, id, CallLink::none(StartOrigin::User), false, 0);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/persistence/start_types.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Whether the speech engine's models are loaded, so a start can go live now.
bool engine_models_ready(AppHandle& app);

// Claims the session for `start` and begins it; `park_generation` names the
// pending generation of a start that waited in the pending slot.
bool begin_if_idle(AppHandle& app, session::StartRequest start, const CallLink& link,
                   std::optional<std::uint64_t> park_generation = std::nullopt);
bool begin_recording(AppHandle& app, std::string_view meeting_id, const CallLink& link);
void resume_recording(AppHandle& app, std::string meeting_id, CallLink link,
                      bool only_if_generation, std::uint64_t generation);
void resume_after_post_stop(AppHandle& app, std::string meeting_id, CallLink link,
                            bool only_if_generation, std::uint64_t generation);
// The body of the resume-wait thread.
void resume_wait(AppHandle& app, std::string meeting_id, std::uint64_t pending_generation);
// Whether the meeting is opted out of automatic recording (a failed read: yes).
bool load_card_meeting(AppHandle& app, const std::optional<std::string>& meeting_id);

} // namespace vorma::app::engine
