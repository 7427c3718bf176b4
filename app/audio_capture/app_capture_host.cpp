/*
 * Adapts the running application to the interface the capture engine uses to reach its
 * surroundings. The folder, sound server, emitter, timer and hook are looked up through the
 * application handle at each call, so the host keeps just the handle reference and the refresh
 * callback.
 */
#include "app/audio_capture/app_capture_host.h"

#include <utility>

#include "app/audio_capture/device_commands.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"

namespace vorma::app::audio_capture {
namespace {

class AppCaptureHost final : public CaptureHost {
public:
  AppCaptureHost(AppHandle& app, std::function<void()> refresh)
      : app_(app), refresh_(std::move(refresh)) {}

  EngineEventEmitter event_emitter() override { return engine_event_emitter(app_); }
  std::optional<std::filesystem::path> audio_dir() override {
    auto state = app_.state();
    if (!state) return std::nullopt;
    return state->audio_dir;
  }
  Result<std::shared_ptr<vorma::audio::AudioSystem>> audio_system() override {
    auto holder = app_.managed<AudioSystemHolder>();
    // A missing holder becomes an error the caller can report; otherwise the holder's own result
    // is passed on, success or failure.
    if (!holder) return fail("Failed to reach the sound server: audio is not set up");
    return holder->get();
  }
  AudioLevelsTask start_levels_task(std::shared_ptr<const AudioLevels> levels) override {
    return audio_levels_task(app_, std::move(levels));
  }
  LevelsTimer timer() override { return runtime_timer(app_.runtime()); }
  std::function<void(bool)> output_changed_hook() override {
    return audio_capture::output_changed_hook(app_.runtime(), engine_event_emitter(app_), refresh_);
  }
  void refresh_session_status() override {
    // The callback may be empty, and calling an empty std::function would throw
    // std::bad_function_call.
    if (refresh_) refresh_();
  }

private:
  AppHandle& app_;
  std::function<void()> refresh_;
};

} // namespace

std::shared_ptr<CaptureHost> app_capture_host(AppHandle& app,
                                              std::function<void()> refresh_session_status) {
  return std::make_shared<AppCaptureHost>(app, std::move(refresh_session_status));
}

} // namespace vorma::app::audio_capture
