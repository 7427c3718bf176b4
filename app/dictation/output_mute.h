// Muting other audio while the user dictates: the default output's master
// mute, set by dictation only when it was not muted, and lifted afterwards
// only when dictation set it.
//
//   const bool muted = mute_other_audio(app, manager->active);
//   ...
//   restore_output_mute(app, muted);
#pragma once

#include <atomic>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::dictation {

// Whether this call muted the output (false when it was muted already, when
// `still_active` went false meanwhile, or on a failure, which is logged).
bool mute_other_audio(AppHandle& app, const std::atomic<bool>& still_active);
// Unmutes when `muted_by_dictation`; a failure is logged.
void restore_output_mute(AppHandle& app, bool muted_by_dictation);

} // namespace vorma::app::dictation
