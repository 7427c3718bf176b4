#include "app/recording/shared_mic_users.h"

#include "app/frame/app_handle.h"

namespace vorma::app::recording {

void SharedMicUsers::store(View view) {
  std::lock_guard lock(mutex_);
  view_ = std::move(view);
}
SharedMicUsers::View SharedMicUsers::view() const {
  std::lock_guard lock(mutex_);
  return view_;
}
AppSet SharedMicUsers::app_mask() const { return 0; }
std::optional<std::optional<std::string>> SharedMicUsers::call_app_endpoint(AppIndex) const {
  return std::nullopt;
}
AppSet SharedMicUsers::claim_prompt_apps(AppSet apps) { return apps; }
AppSet SharedMicUsers::prompted() const { return 0; }
void SharedMicUsers::settle_prompt(AppSet, bool, const std::optional<std::string>&) {}
std::vector<std::pair<AppSet, std::string>> SharedMicUsers::prompts() const { return {}; }

std::shared_ptr<SharedMicUsers> shared_mic_users(AppHandle& app) {
  return app.managed_or_make<SharedMicUsers>();
}

MicUsers order_mic_users(const AppList&, MicUsers users, const KnownAppsView&) { return users; }
void publish_mic_users(AppHandle&, const MicUsers&, const std::map<std::string, std::string>&) {}
void clear_mic_users(AppHandle&) {}

} // namespace vorma::app::recording
