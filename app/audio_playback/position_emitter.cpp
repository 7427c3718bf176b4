/*
 * Watches playback tick by tick. Each tick copies the controller's state once under its lock and
 * decides from that copy, so position and end events go out with the lock released. Changes to the
 * output run as jobs on the playback executor; a job's error leaves tick() and ends the chain of
 * scheduled ticks. The end, freeze and idle trackers are keyed by session token, so a new session
 * does not inherit old counts.
 */
#include "app/audio_playback/position_emitter.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "app/audio_playback/controller.h"
#include "app/audio_playback/worker.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_playback {

PlaybackEvents window_playback_events(AppHandle& app) {
  // `app` is held by reference, so it must outlive the returned function.
  return [&app](std::string_view event, const PlaybackState& state) {
    (void)database::emit_to_windows(app, event, OrderedJson(state));
  };
}

PositionEmitter::PositionEmitter(std::shared_ptr<PlaybackHandle> handle, PlaybackEvents events)
    : handle_(std::move(handle)), events_(std::move(events)) {}

Status PositionEmitter::tick() {
  PlaybackController& controller = *handle_->controller;
  PlaybackState state;
  {
    std::lock_guard lock(controller.mutex);
    state = snapshot_state(controller, controller.locked);
  }

  if (state.loaded && state.ended) {
    if (ended_for_ != state.token) {
      events_("playback:ended", state);
      ended_for_ = state.token;
    }
  } else {
    // Leaving the ended state clears the mark, so a session replayed under the same token is
    // announced again.
    ended_for_.reset();
  }

  if (state.loaded && state.playing) events_("playback:position", state);

  // With 0.25 s or less left, a still position does not count as frozen.
  if (state.loaded && state.playing && !state.ended &&
      state.duration - state.playback_position > 0.25) {
    if (!freeze_ || freeze_->token != state.token) {
      freeze_ = Tracker{state.token, state.playback_position, 0};
    } else if (std::abs(state.playback_position - freeze_->last_position) < 0.000001) {
      // The tick that makes the tracker counts 0, so the rebuild comes on the 21st tick at one
      // position.
      if (++freeze_->count >= kFrozenTicks) {
        log::warn(kPlaybackTarget,
                  "audio_playback: playback frozen while playing; rebuilding output stream");
        freeze_.reset();
        const std::uint64_t token = state.token;
        VORMA_TRY(run_on_playback_executor<bool>(
            *handle_, [token, events = events_](PlaybackController& c) {
              events("playback:state", recover_stalled_output(c, token));
              return true;
            }));
      }
    } else {
      freeze_->last_position = state.playback_position;
      freeze_->count = 0;
    }
  } else {
    freeze_.reset();
  }

  // Playing renews the tracker on every tick, so only ticks without playback count: 450 at 100 ms
  // are about 45 s.
  if (!idle_ || state.playing || idle_->token != state.token) {
    idle_ = Tracker{state.token, 0, 0};
  } else if (++idle_->count >= kIdleTicks) {
    idle_->count = 0;
    const std::uint64_t token = state.token;
    VORMA_ASSIGN_OR_RETURN(bool released,
                           run_on_playback_executor<bool>(*handle_, [token](PlaybackController& c) {
                             return release_idle_output(c, token);
                           }));
    if (released) log::debug(kPlaybackTarget, "audio_playback: released idle output device");
  }
  return {};
}

namespace {

void schedule_tick(AppHandle& app, std::shared_ptr<PositionEmitter> emitter) {
  // The captured pointer keeps the emitter alive between ticks; not rescheduling lets it go.
  app.runtime().run_after(kEmitterTick, [&app, emitter] {
    if (auto ticked = emitter->tick(); !ticked) {
      log::error(kPlaybackTarget, "audio_playback: position emitter stopped error={}",
                 ticked.error().message);
      return;
    }
    schedule_tick(app, emitter);
  });
}

} // namespace

void start_playback_position_emitter(AppHandle& app, std::shared_ptr<PlaybackHandle> handle) {
  schedule_tick(app,
                std::make_shared<PositionEmitter>(std::move(handle), window_playback_events(app)));
}

} // namespace vorma::app::audio_playback
