// Programs that used the microphone but are no call app, newest first, so the
// user can tell the call-app settings about them. At most 20, present ones
// first; kept on the application handle.
//
//   update_recent_unknown_apps(app, users, wall_clock_ms());  // after each reading
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/recording/mic_users.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

struct RecentUnknownApp {
  std::string name;
  double seen_at = 0; // Unix milliseconds of the last change of `present`
  bool present = false;
  bool operator==(const RecentUnknownApp&) const = default;
};

class RecentUnknownApps {
public:
  // Folds the unknown processes of a reading in; whether the list changed.
  bool update(const std::set<std::string>& unknown, double now_ms);
  std::vector<RecentUnknownApp> list() const;

private:
  mutable std::mutex mutex_;
  std::vector<RecentUnknownApp> list_;
};

std::shared_ptr<RecentUnknownApps> recent_unknown_apps(AppHandle& app);

// `RecentUnknownApps::update`, then "db:invalidated" for "callApps" when it changed.
void update_recent_unknown_apps(AppHandle& app, const MicUsers& users, double now_ms);

} // namespace vorma::app::recording
