// The capture host of the running application: events go to every window as
// `engine:event`, the audio folder comes from the application state, the sound
// server from the registered `AudioSystemHolder`, timers and the output hook's
// task run on the application's runtime.
//
//   engine.host = app_capture_host(app, [&app] { refresh_session_status(app); });
#pragma once

#include <functional>
#include <memory>

#include "app/audio_capture/capture_engine.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::audio_capture {

// `refresh_session_status` refreshes the front end's view of the recording;
// the handle must outlive the host.
std::shared_ptr<CaptureHost> app_capture_host(AppHandle& app,
                                              std::function<void()> refresh_session_status);

} // namespace vorma::app::audio_capture
