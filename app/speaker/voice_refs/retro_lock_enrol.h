// Locking a channel after a meeting enrols the channel's speaker from the
// meeting's stored audio, under the meeting's post-stop claim.
//
//   app.runtime().spawn_blocking([&app, state, id] { retro_lock_enrol(app, *state, id, "system"); });
#pragma once

#include <chrono>
#include <string_view>

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app

namespace vorma::app::speaker {

// How long the enrolment waits for another task (a post-stop run, an import,
// a rescue) to give the meeting back before it goes on without a claim.
inline constexpr std::chrono::milliseconds kRetroLockClaimWait{120'000};

// Blocking; logs its own failures and announces the outcome. Of the declined
// speakers only those of `channel` ("mic" or "system") are announced.
void retro_lock_enrol(AppHandle& app, AppState& state, std::string_view meeting_id,
                      std::string_view channel,
                      std::chrono::milliseconds claim_wait = kRetroLockClaimWait);

} // namespace vorma::app::speaker
