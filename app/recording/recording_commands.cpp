/*
 * Changes which call app a live recording is linked to, and drops a parked start. The link command
 * resolves the key against one snapshot of the known apps and applies it to the session. Only when
 * that yields an outlook does it touch the call-detection hooks and publish, so a refused link
 * leaves just a log line.
 */
#include "app/recording/recording_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "app/engine/persistence/manual_start.h"
#include "app/frame/state.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {

namespace {

constexpr std::string_view kTarget = "vorma_app::recording::commands";

} // namespace

CommandResult recording_set_link_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto generation, call.arg<std::uint64_t>("generation"));
  VORMA_ASSIGN_OR_RETURN(auto key, call.optional_arg<std::string>("app"));

  AppHandle& app = call.app();
  const auto apps = known_apps_snapshot(app);
  std::optional<AppIndex> index;
  if (key) {
    const auto found = known_app_from_key(*apps, *key);
    // App sets hold indexes below 64; anything else cannot be followed.
    if (!found || *found >= 64) {
      log::warn(kTarget, "link gen={} app={} applied=no unknown", generation, *key);
      return OrderedJson(false);
    }
    index = static_cast<AppIndex>(*found);
  }

  auto& hooks = call_detection_hooks(app);
  std::optional<RecordingOutlook> outlook;
  // Without a session `outlook` stays empty and the answer is false, as for a refused link. The
  // flag keeps "no app" apart from a real app at index 0, since both pass 0 as the index.
  if (state->session)
    outlook = set_recording_link(*state->session, *apps, hooks, generation, index.has_value(),
                                 index.value_or(0), now_seconds());
  log::info(kTarget, "link gen={} app={} applied={}", generation,
            index ? call_app_key(*apps, *index) : std::string("none"), outlook ? "yes" : "no");
  if (!outlook) return OrderedJson(false);

  // A new link drops the user's microphone pick, so the follower decides again
  // for the newly linked app.
  hooks.clear_link_slot();
  hooks.poke_mic_follow(app);
  emit_outlook(app, std::move(*outlook));
  hooks.wake();
  return OrderedJson(true);
}

CommandResult recording_cancel_pending_command(CommandContext& call) {
  // The state is only checked here: without it the command fails before any start is cancelled.
  VORMA_TRY(call.state());
  (void)engine::cancel_parked_start(call.app());
  return OrderedJson(nullptr);
}

} // namespace vorma::app::recording
