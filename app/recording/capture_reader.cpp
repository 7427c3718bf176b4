#include "app/recording/capture_reader.h"

#include "app/frame/app_handle.h"

namespace vorma::app::recording {

MicDetection mic_detection(AppHandle& app) {
  if (auto registered = app.managed<MicDetection>()) return *registered;
  return {pulse_capture_connector(), [](std::chrono::milliseconds) {}};
}

CaptureConnector pulse_capture_connector() {
  return []() -> Result<std::unique_ptr<CaptureEnumerator>> {
    return fail("microphone use is not read yet");
  };
}

CaptureRead read_with_retry(const MicDetection&, std::string_view, int, std::chrono::milliseconds) {
  return {};
}

std::optional<CaptureUsers> probe_capture_sessions(const MicDetection&, int) { return std::nullopt; }

} // namespace vorma::app::recording
