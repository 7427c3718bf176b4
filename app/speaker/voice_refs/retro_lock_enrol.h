// Locking a channel after a meeting enrols the channel's speaker from the
// meeting's stored audio, under the meeting's post-stop claim.
//
//   std::thread([app, state, id] { retro_lock_enrol(*app, *state, id, "system"); }).detach();
#pragma once

#include <string_view>

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app

namespace vorma::app::speaker {

// Blocking; logs its own failures and announces the outcome.
void retro_lock_enrol(AppHandle& app, AppState& state, std::string_view meeting_id,
                      std::string_view channel);

} // namespace vorma::app::speaker
