#include "app/recording/known_apps_refresh.h"

#include <memory>

#include "app/frame/app_handle.h"
#include "app/recording/known_call_apps.h"
#include "app/recording/user_app_registry.h"

namespace vorma::app::recording {

void refresh_known_apps(AppHandle& app, const settings::CallAppsSettings& call_apps) {
  auto view = build_known_apps_view(call_apps, app.managed_or_make<UserAppRegistry>());
  app.managed_or_make<KnownAppsRegistry>()->replace(std::move(view));
}

} // namespace vorma::app::recording
