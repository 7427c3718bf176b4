/*
 * Plays the start or stop sound of a dictation on the runtime's blocking pool, if the settings
 * allow it. The setting and the output handles are read on the calling thread, and the task then
 * opens the sound server only when no output layer is registered. A failure ends in the log, as
 * the caller has already gone on.
 */
#include "app/dictation/chime.h"

#include <memory>

#include "app/audio_capture/device_commands.h"
#include "app/audio_playback/device.h"
#include "app/dictation/internal/chime_sound.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {

constexpr std::string_view kTarget = "vorma_app::dictation";

// Missing state, settings store or snapshot counts as off.
bool sound_enabled(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->settings) return false;
  const auto settings = state->settings->snapshot();
  return settings && settings->dictation_sound_enabled;
}

} // namespace

void play_dictation_chime(AppHandle& app, Chime chime) {
  if (!sound_enabled(app)) return;
  auto layer = app.managed<audio_playback::OutputLayer>();
  auto holder = app.managed<audio_capture::AudioSystemHolder>();
  // Either one is enough: a layer is played on directly, and a holder can supply one.
  if (!layer && !holder) return;
  // Playing waits for the sound server: blocking work, which the runtime's
  // blocking pool owns and joins at exit. The task holds only shared handles.
  app.runtime().spawn_blocking([layer, holder, chime]() mutable {
    // Without a layer, holder is not null here, since the check above returned when both were
    // missing.
    if (!layer) {
      auto audio = holder->get();
      if (!audio) {
        log::info(kTarget, "[dictation] chime not played: {}", audio.error().message);
        return;
      }
      layer = audio_playback::sound_server_output(*audio);
    }
    if (auto played = internal::play_chime(*layer, chime, real_sleeper()); !played)
      log::info(kTarget, "[dictation] chime not played: {}", played.error().message);
  });
}

} // namespace vorma::app::dictation
