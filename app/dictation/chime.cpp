#include "app/dictation/chime.h"

#include <memory>

#include "app/audio_capture/device_commands.h"
#include "app/audio_playback/device.h"
#include "app/dictation/internal/chime_sound.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::dictation {

namespace {

constexpr std::string_view kTarget = "vorma_app::dictation";

bool sound_enabled(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->settings) return false;
  const auto settings = state->settings->snapshot();
  return settings && settings->dictation_sound_enabled;
}

} // namespace

void play_dictation_chime(AppHandle& app, Chime chime) {
  if (!sound_enabled(app)) return;
  // The thread holds only shared handles, so it may outlive the caller.
  auto layer = app.managed<audio_playback::OutputLayer>();
  auto holder = app.managed<audio_capture::AudioSystemHolder>();
  if (!layer && !holder) return;
  auto thread = NamedThread::spawn("", [layer, holder, chime]() mutable {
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
  if (thread)
    thread->detach();
  else
    log::warn(kTarget, "[dictation] chime not played: {}", thread.error().message);
}

} // namespace vorma::app::dictation
