/*
 * Answers the recording outlook and control by forwarding to free functions of this namespace or
 * to state found through the application handle. The object holds nothing but a reference to that
 * handle, so answers are read at the moment of the call and the handle must outlive it.
 */
#include "app/recording/call_detection.h"

#include <cmath>

#include "app/engine/persistence/recording_registries.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/recording/known_call_apps.h"
#include "app/recording/mic_follow.h"
#include "app/recording/recent_unknown_apps.h"
#include "app/recording/shared_mic_users.h"

namespace vorma::app::recording {

// The qualified name reaches the free function; unqualified, the member of the same name would be
// found first and hide it.
void CallDetection::update_app_order(session::CallTracking& call, const CallAppCatalogue&) {
  recording::update_app_order(call);
}

AppList CallDetection::recent_apps_order(const AppList& list, const CallAppCatalogue& apps,
                                         AppSet set) {
  return recording::recent_apps_order(list, set, apps);
}

std::vector<UnknownAppSighting> CallDetection::unknown_app_sightings() {
  std::vector<UnknownAppSighting> sightings;
  for (const auto& entry : recent_unknown_apps(app_)->list()) {
    // A present entry's time is when it came onto the microphone.
    if (!entry.present) continue;
    // A time that is not finite or not above zero becomes 0, because converting NaN, infinity or
    // -1 to an unsigned integer is undefined. A time of 2500.7 becomes 2500.
    const double ms = std::isfinite(entry.seen_at) && entry.seen_at > 0 ? entry.seen_at : 0;
    sightings.push_back({entry.name, static_cast<std::uint64_t>(ms), true});
  }
  return sightings;
}

void CallDetection::fill_device_chips(LiveOutlook& live) {
  recording::fill_device_chips(app_, live);
}

void CallDetection::clear_link_slot() {
  // The state and its recording registries may both be absent; then there is no pinned microphone
  // to forget.
  if (auto state = app_.state(); state && state->recording)
    state->recording->pinned_mic.clear_link_slot();
}

void CallDetection::wake() {
  if (auto state = app_.state(); state && state->session_change) state->session_change->notify();
}

AppSet CallDetection::mic_user_app_mask() { return shared_mic_users(app_)->app_mask(); }

std::optional<std::string> CallDetection::desired_mic(std::optional<AppIndex> bound_app) {
  return start_mic_for(app_, bound_app);
}

void CallDetection::poke_mic_follow(AppHandle& app) { recording::poke_mic_follow(app); }

} // namespace vorma::app::recording
