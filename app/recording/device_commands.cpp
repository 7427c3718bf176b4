/*
 * Routes device choices to a running capture along two paths. A microphone choice is stored as a
 * pin in the shared recording state and the follower is notified, while an output choice starts a
 * task on the blocking pool that switches the capture itself. Both commands first compare the
 * caller's generation with the session registry, and a mismatch answers false instead of an error.
 * The saved-output path has no generation to check and takes whatever capture is current.
 */
#include "app/recording/device_commands.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "app/audio_capture/backend_restart.h"
#include "app/audio_capture/capture_session.h"
#include "app/engine/persistence/recording_registries.h"
#include "app/engine/speech_engine.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/mic_follow.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {
namespace {

constexpr std::string_view kTarget = "vorma_app::recording::commands";
constexpr std::string_view kOutputChipTarget = "vorma_app::recording::output_chip";

// Whether the recording of `generation` is the one live now.
bool is_live_session(AppState& state, std::uint64_t generation) {
  if (!state.session) return false;
  // The lock covers the comparison alone, so the answer holds for this moment; the session may end
  // right after the return.
  auto session = state.session->lock_session();
  return session::is_live_generation(*session, generation);
}

// Null means either no registered engine or an engine without a capture.
std::shared_ptr<audio_capture::CaptureSession> current_capture(AppHandle& app) {
  auto engine = app.managed<engine::SpeechEngine>();
  return engine ? engine->capture_session() : nullptr;
}

std::optional<std::string> saved_output(const AppState& state) {
  if (!state.settings) return std::nullopt;
  const auto snapshot = state.settings->snapshot();
  if (!snapshot->system_audio_output) return std::nullopt;
  return snapshot->system_audio_output->id;
}

// Switches the capture's system output on the blocking pool (the restart
// waits for the new loop-back), then shows the device now in use.
void start_output_switch(AppHandle& app, std::shared_ptr<audio_capture::CaptureSession> capture,
                         std::optional<std::string> output, std::optional<std::string> saved,
                         std::string_view target) {
  // The task outlives this call, so it owns the capture and both strings. `app` is held by
  // reference and must outlive the task, and `target` is a view, so pass text with static lifetime
  // such as the constants above.
  app.runtime().spawn_blocking([&app, capture = std::move(capture), output = std::move(output),
                                saved = std::move(saved), target] {
    if (auto switched = audio_capture::switch_capture_device(*capture, output, saved); !switched)
      log::warn(target, "system output switch failed: {}", switched.error().message);
    publish_outlook(app);
  });
}

} // namespace

CommandResult recording_set_mic_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto generation, call.arg<std::uint64_t>("generation"));
  VORMA_ASSIGN_OR_RETURN(auto device, call.optional_arg<std::string>("device"));

  AppHandle& app = call.app();
  const auto state = app.state();
  const bool applies = state && is_live_session(*state, generation);
  // Copied before `device` is moved into the pin, because the log line needs it in either outcome.
  const std::string shown = device.value_or("auto");
  if (applies) {
    // The capture's address identifies it: a restarted capture is a new object.
    const auto capture = current_capture(app);
    state->recording->pinned_mic.pin(
        {.device = std::move(device),
         .generation = generation,
         .capture_instance = reinterpret_cast<std::uintptr_t>(capture.get())});
    // Comes after the pin is stored, so the woken follower finds the new choice.
    notify_mic_choice(app);
  }
  log::info(kTarget, "mic gen={} device={} applied={}", generation, shown, applies ? "yes" : "no");
  return OrderedJson(applies);
}

CommandResult recording_set_system_output_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto generation, call.arg<std::uint64_t>("generation"));
  VORMA_ASSIGN_OR_RETURN(auto output, call.optional_arg<std::string>("output"));

  AppHandle& app = call.app();
  auto capture = current_capture(app);
  if (!capture) return OrderedJson(false);
  const auto state = app.state();
  if (!state || !is_live_session(*state, generation)) return OrderedJson(false);

  log::info(kTarget, "system output gen={} output={}", generation, output.value_or("default"));
  start_output_switch(app, std::move(capture), std::move(output), saved_output(*state), kTarget);
  return OrderedJson(true);
}

CommandResult get_pending_recording_meeting_command(CommandContext& call) {
  const auto state = call.app().state();
  if (!state || !state->session) return OrderedJson(nullptr);
  auto meeting_id = state->session->pending().pending_meeting_id();
  return meeting_id ? OrderedJson(std::move(*meeting_id)) : OrderedJson(nullptr);
}

// Reads the capture's own request before the capture is moved into the task. With "speakers"
// requested and "headset" saved it stays on the speakers; with nothing requested it moves to the
// headset.
void apply_saved_output_to_capture(AppHandle& app) {
  auto capture = current_capture(app);
  const auto state = app.state();
  if (!capture || !state) return;
  // An output picked from the menu for this capture stays; the saved one is its fallback.
  auto requested = audio_capture::shared_text_get(capture->requested_output);
  start_output_switch(app, std::move(capture), std::move(requested), saved_output(*state),
                      kOutputChipTarget);
}

} // namespace vorma::app::recording
