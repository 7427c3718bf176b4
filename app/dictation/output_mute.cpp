/*
 * Silences the default audio output while dictation runs and lifts that mute afterwards. The
 * result of `mute_other_audio` says whether dictation itself set the mute, and the caller must
 * hand it to `restore_output_mute`, so that a mute set by someone else is left alone. Failures are
 * logged as warnings and never reach the caller as errors.
 */
#include "app/dictation/output_mute.h"

#include <memory>
#include <string>

#include "app/audio_capture/device_commands.h"
#include "app/frame/app_handle.h"
#include "platform/audio/audio_system.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {

constexpr std::string_view kTarget = "vorma_app::dictation";

// The sound server and the id of its default output, found anew each time.
struct DefaultOutput {
  // Held together with the id so that the audio system stays alive while the id is being used.
  std::shared_ptr<vorma::audio::AudioSystem> audio;
  std::string sink_id;
};

Result<DefaultOutput> default_output(AppHandle& app) {
  const auto holder = app.managed<audio_capture::AudioSystemHolder>();
  if (!holder) return fail("no audio system");
  VORMA_ASSIGN_OR_RETURN(auto audio, holder->get());
  VORMA_ASSIGN_OR_RETURN(auto output, audio->default_output());
  // The lookup can succeed and still find no output, which is turned into an error here.
  if (!output) return fail("No default audio output");
  return DefaultOutput{std::move(audio), output->id};
}

Status set_output_mute(AppHandle& app, bool mute) {
  VORMA_ASSIGN_OR_RETURN(auto output, default_output(app));
  return output.audio->set_sink_mute(output.sink_id, mute);
}

} // namespace

bool mute_other_audio(AppHandle& app, const std::atomic<bool>& still_active) {
  const auto output = default_output(app);
  if (!output) {
    log::warn(kTarget, "[dictation] mute other audio unavailable: {}", output.error().message);
    return false;
  }
  // Volume is read before anything changes, because an output that is already muted must not be
  // claimed. `still_active` is loaded after these lookups, so a dictation that ended meanwhile
  // does not mute.
  const auto volume = output->audio->sink_volume(output->sink_id);
  if (!volume) {
    log::warn(kTarget, "[dictation] mute other audio unavailable: {}", volume.error().message);
    return false;
  }
  // Muted by someone else: theirs to lift, not ours.
  if (volume->muted || !still_active.load()) return false;
  if (auto muted = set_output_mute(app, true); !muted) {
    log::warn(kTarget, "[dictation] mute other audio failed: {}", muted.error().message);
    return false;
  }
  return true;
}

void restore_output_mute(AppHandle& app, bool muted_by_dictation) {
  // False means dictation set no mute, so there is nothing to undo.
  if (!muted_by_dictation) return;
  if (auto restored = set_output_mute(app, false); !restored)
    log::warn(kTarget, "[dictation] restore audio mute failed: {}", restored.error().message);
}

} // namespace vorma::app::dictation
