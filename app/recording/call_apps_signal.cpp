#include "app/recording/call_apps_signal.h"

#include "app/frame/app_handle.h"

namespace vorma::app::recording {

std::shared_ptr<CallAppsChangeSignal> call_apps_change_signal(AppHandle& app) {
  if (auto signal = app.managed<CallAppsChangeSignal>()) return signal;
  // A signal registered meanwhile by another thread wins; this one is dropped.
  app.manage(std::make_shared<CallAppsChangeSignal>());
  return app.managed<CallAppsChangeSignal>();
}

} // namespace vorma::app::recording
