#include "app/recording/recent_unknown_apps.h"

#include "app/frame/app_handle.h"

namespace vorma::app::recording {

bool RecentUnknownApps::update(const std::set<std::string>&, double) { return false; }
std::vector<RecentUnknownApp> RecentUnknownApps::list() const {
  std::lock_guard lock(mutex_);
  return list_;
}
std::shared_ptr<RecentUnknownApps> recent_unknown_apps(AppHandle& app) {
  return app.managed_or_make<RecentUnknownApps>();
}
void update_recent_unknown_apps(AppHandle&, const MicUsers&, double) {}

} // namespace vorma::app::recording
