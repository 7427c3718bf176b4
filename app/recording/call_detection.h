// The call detection's side of the recording outlook and the recording
// control: the session's app order, the unknown apps seen on the microphone,
// the device chips, the microphone a start uses and the follower's wake-ups,
// all answered from the shared microphone users, the recent unknown apps and
// the microphone follower. Registered on the handle at start-up.
//
//   app.manage<CallDetectionHooks>(std::make_shared<CallDetection>(app));
#pragma once

#include "app/recording/outlook.h"

namespace vorma::app::recording {

class CallDetection final : public CallDetectionHooks {
public:
  explicit CallDetection(AppHandle& app) : app_(app) {}

  void update_app_order(session::CallTracking& call, const CallAppCatalogue& apps) override;
  // Members of `set`: those of `list` in its order, then the others for display.
  AppList recent_apps_order(const AppList& list, const CallAppCatalogue& apps, AppSet set) override;
  // The recent unknown apps on the microphone now, first seen when they came.
  std::vector<UnknownAppSighting> unknown_app_sightings() override;
  void fill_device_chips(LiveOutlook& live) override;
  void clear_link_slot() override;
  // Raises the session-change signal.
  void wake() override;
  AppSet mic_user_app_mask() override;
  std::optional<std::string> desired_mic(std::optional<AppIndex> bound_app) override;
  void poke_mic_follow(AppHandle& app) override;

private:
  AppHandle& app_;
};

} // namespace vorma::app::recording
