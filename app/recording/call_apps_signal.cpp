/*
 * Looks the signal up on the handle by its type, so the raiser and the waiter share one object.
 */
#include "app/recording/call_apps_signal.h"

#include "app/frame/app_handle.h"

namespace vorma::app::recording {

std::shared_ptr<CallAppsChangeSignal> call_apps_change_signal(AppHandle& app) {
  return app.managed_or_make<CallAppsChangeSignal>();
}

} // namespace vorma::app::recording
