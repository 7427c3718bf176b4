/*
 * Starts, steers and ends the single playback session and describes it in numbered snapshots. A
 * start builds its player and chain before it replaces the session; afterwards a play, pause, seek
 * or stop whose token does not match only takes a snapshot. Play, seek and stall recovery go
 * through ensure_sink_alive first, because the sink may have failed or been released while the
 * session stayed loaded. A position is the session's base plus what its player has counted since.
 */
#include "app/audio_playback/controller.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/audio_playback/chain.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_playback {
namespace {

OrderedJson number_or_null(double value) {
  return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr);
}

// The session of `token`, or nothing when another (or none) plays.
PlaybackSession* session_of(PlaybackLocked& locked, std::uint64_t token) {
  // Points into the optional, so the result is dead once the session is reset or replaced; look it
  // up again after a call that may change `locked`, as seek and play do after ensure_sink_alive.
  return locked.session && locked.session->token == token ? &*locked.session : nullptr;
}

// Seeks by building a second player at the target and swapping it in; if the chain cannot be
// opened, the old player stays. The caller holds the mutex, which is not recursive, so this must
// not lock it.
PlaybackState seek_locked(PlaybackController& controller, PlaybackLocked& locked,
                          std::uint64_t token, double seconds) {
  if (!session_of(locked, token)) return snapshot_state(controller, locked);
  if (auto alive = ensure_sink_alive(controller, locked); !alive) {
    log::warn(kPlaybackTarget, "audio_playback: seek could not recover sink error={}",
              alive.error().message);
    return snapshot_state(controller, locked);
  }
  PlaybackSession* session = session_of(locked, token);
  if (!session) return snapshot_state(controller, locked);

  // An ended player still counts as unpaused, so seeking back in a finished clip plays on without
  // a play request.
  const bool paused = session->player->is_paused();
  // std::max(NaN, 0.0) would return NaN, hence the separate test. On a 60 s source -2 gives 0 and
  // 90 gives 60; a NaN duration makes std::min return the target unchanged.
  double target = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
  target = std::min(target, session->source->duration);
  auto player = locked.device_sink->connect_player(locked.volume);
  if (auto chained = open_playback_chain(*player, *session->source, target); chained) {
    session->player = std::move(player);
    session->base_position = target;
    if (!paused) session->player->resume();
  } else {
    log::warn(kPlaybackTarget, "audio_playback: seek rebuild failed error={}",
              chained.error().message);
  }
  controller.stream_failed.store(false);
  return snapshot_state(controller, locked);
}

} // namespace

void to_json(OrderedJson& json, const PlaybackState& state) {
  json = OrderedJson::object();
  json["loaded"] = state.loaded;
  json["playing"] = state.playing;
  json["ended"] = state.ended;
  json["sourceKind"] =
      state.source_kind ? OrderedJson(source_kind_name(*state.source_kind)) : OrderedJson(nullptr);
  json["playbackPosition"] = number_or_null(state.playback_position);
  json["meetingPosition"] = number_or_null(state.meeting_position);
  json["duration"] = number_or_null(state.duration);
  json["volume"] = number_or_null(state.volume);
  json["timeMap"] = state.time_map;
  json["token"] = state.token;
  json["seq"] = state.seq;
}

PlaybackState snapshot_state(PlaybackController& controller, const PlaybackLocked& locked) {
  PlaybackState state;
  state.seq = controller.seq.fetch_add(1) + 1;
  state.volume = locked.volume;
  if (!locked.session) return state;
  const PlaybackSession& session = *locked.session;
  const PlaybackSource& source = *session.source;
  double position = session.base_position + session.player->position();
  if (!std::isnan(source.duration)) position = std::min(position, source.duration);
  state.playback_position = position;
  state.meeting_position = meeting_time_at(source, position);
  // A failed stream counts as ended even with sound still queued, so play and seek clear the flag
  // before their snapshot. `playing` has to test `ended` as well, since a finished player is not
  // paused.
  state.ended = session.player->queued() == 0 || controller.stream_failed.load();
  state.playing = !session.player->is_paused() && !state.ended;
  state.loaded = true;
  state.source_kind = source.kind;
  state.duration = source.duration;
  state.time_map = source.time_map;
  state.token = session.token;
  return state;
}

Result<PlaybackState> start_playback_session(PlaybackController& controller,
                                             std::shared_ptr<const PlaybackSource> source,
                                             std::uint64_t token, double start_seconds,
                                             bool autoplay) {
  std::lock_guard lock(controller.mutex);
  PlaybackLocked& locked = controller.locked;
  // Equality differs between the two tests: with a floor of 4 and 6 last accepted, 4 and 5 are
  // refused while 6 may start again. As the floor begins at 0, token 0 is never accepted and can
  // stand for no session.
  if (token <= controller.cancel_floor.load() || token < controller.last_accepted_token.load())
    return fail(std::string(kSuperseded));
  VORMA_TRY(ensure_sink_alive(controller, locked));
  auto player = locked.device_sink->connect_player(locked.volume);
  VORMA_TRY(open_playback_chain(*player, *source, start_seconds));
  locked.session.reset();
  locked.session = PlaybackSession{start_seconds, token, std::move(source), std::move(player)};
  if (autoplay) locked.session->player->resume();
  // Stored only on success: if 5 was accepted and 7 fails to open, 6 can still start.
  controller.last_accepted_token.store(token);
  return snapshot_state(controller, locked);
}

PlaybackState play_session(PlaybackController& controller, std::uint64_t token) {
  std::lock_guard lock(controller.mutex);
  PlaybackLocked& locked = controller.locked;
  if (!session_of(locked, token)) return snapshot_state(controller, locked);
  if (auto alive = ensure_sink_alive(controller, locked); !alive) {
    log::warn(kPlaybackTarget, "audio_playback: play could not recover sink error={}",
              alive.error().message);
    return snapshot_state(controller, locked);
  }
  if (PlaybackSession* session = session_of(locked, token)) {
    // A zero or NaN duration fails this test, so such a source is not rewound.
    if (session->player->queued() == 0 && session->source->duration > 0) {
      if (auto rewound = open_playback_chain(*session->player, *session->source, 0.0); !rewound)
        log::warn(kPlaybackTarget, "audio_playback: rewind-on-play rebuild failed error={}",
                  rewound.error().message);
      // The player counts the new sound from zero, so the base must drop too: after a start at
      // 0.5, a kept base would report 0.6 once 0.1 s of the replay was heard.
      session->base_position = 0;
    }
    session->player->resume();
  }
  controller.stream_failed.store(false);
  return snapshot_state(controller, locked);
}

PlaybackState pause_session(PlaybackController& controller, std::uint64_t token) {
  std::lock_guard lock(controller.mutex);
  if (PlaybackSession* session = session_of(controller.locked, token)) session->player->pause();
  return snapshot_state(controller, controller.locked);
}

PlaybackState seek_session(PlaybackController& controller, std::uint64_t token,
                           double playback_seconds) {
  std::lock_guard lock(controller.mutex);
  return seek_locked(controller, controller.locked, token, playback_seconds);
}

PlaybackState seek_meeting_time_session(PlaybackController& controller, std::uint64_t token,
                                        double meeting_seconds) {
  std::lock_guard lock(controller.mutex);
  PlaybackLocked& locked = controller.locked;
  const PlaybackSession* session = session_of(locked, token);
  if (!session) return snapshot_state(controller, locked);
  return seek_locked(controller, locked, token,
                     playback_time_at(*session->source, meeting_seconds));
}

PlaybackState stop_session(PlaybackController& controller, std::uint64_t token) {
  std::lock_guard lock(controller.mutex);
  // The sink stays open for a later start; release_idle_output with token 0 closes it.
  if (session_of(controller.locked, token)) controller.locked.session.reset();
  return snapshot_state(controller, controller.locked);
}

PlaybackState cancel_session(PlaybackController& controller, std::uint64_t token) {
  std::uint64_t floor = controller.cancel_floor.load();
  // A failed exchange reloads `floor`, so the loop ends once another thread has raised it to
  // `token` or beyond. Raising comes before stopping: the other way round, a start with this token
  // could slip in between and survive the cancel.
  while (token > floor && !controller.cancel_floor.compare_exchange_weak(floor, token)) {
  }
  return stop_session(controller, token);
}

PlaybackState recover_stalled_output(PlaybackController& controller, std::uint64_t token) {
  std::lock_guard lock(controller.mutex);
  PlaybackLocked& locked = controller.locked;
  if (session_of(locked, token)) {
    // Marked failed by hand, as a stalled stream need not have reported an error;
    // ensure_sink_alive then replaces the sink.
    controller.stream_failed.store(true);
    if (auto alive = ensure_sink_alive(controller, locked); !alive)
      log::warn(kPlaybackTarget,
                "audio_playback: stall recovery could not rebuild output stream error={}",
                alive.error().message);
  }
  return snapshot_state(controller, locked);
}

bool release_idle_output(PlaybackController& controller, std::uint64_t token) {
  std::lock_guard lock(controller.mutex);
  PlaybackLocked& locked = controller.locked;
  if (!locked.session) {
    if (token != 0 || !locked.device_sink) return false;
    locked.device_sink.reset();
    return true;
  }
  if (locked.session->token != token || !locked.device_sink) return false;
  const Player& player = *locked.session->player;
  // Any one of ended, failed or paused is enough to let the sink go. The session keeps its player,
  // and a later play or seek reopens the output.
  if (player.queued() > 0 && !controller.stream_failed.load() && !player.is_paused()) return false;
  locked.device_sink.reset();
  return true;
}

std::uint64_t playback_token_floor(const PlaybackController& controller) {
  // A token above this passes both start checks. Both counters only rise, so a result read without
  // the lock may be out of date but not too high.
  return std::max(controller.last_accepted_token.load(), controller.cancel_floor.load());
}

} // namespace vorma::app::audio_playback
