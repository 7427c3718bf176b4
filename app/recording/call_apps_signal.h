// The wake-up the microphone monitor waits on to reclassify the live
// recording after the user's call-app edits. One object per application,
// kept on the application handle; a raise while the monitor is busy is kept
// as one pending wake-up (WakeSignal).
//
//   call_apps_change_signal(app)->wake.notify();          // after an edit
//   call_apps_change_signal(app)->wake.wait_until(next);  // the monitor
#pragma once

#include <memory>

#include "vorma-core/wake_signal.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

struct CallAppsChangeSignal {
  WakeSignal wake;
};

// The application's signal, made on first use.
std::shared_ptr<CallAppsChangeSignal> call_apps_change_signal(AppHandle& app);

} // namespace vorma::app::recording
