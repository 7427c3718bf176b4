// The one owner of playback: the output device, at most one session (a
// loaded meeting or a playing clip), the token counters that refuse session
// starts the front end has overtaken, and the sequence behind every state
// report. Every operation runs on the playback executor (worker.h) and
// answers a `PlaybackState` snapshot.
//
//   auto started = start_playback_session(controller, source, token, 0.0, false);
//   if (!started) return started.error();          // "superseded" or the output's text
//   PlaybackState state = play_session(controller, token);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/audio_playback/output.h"
#include "app/audio_playback/source.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::audio_playback {

// The answer to a session start whose token has been overtaken.
inline constexpr std::string_view kSuperseded = "superseded";

struct PlaybackSession {
  double base_position = 0; // playback seconds at which the player's sound starts
  std::uint64_t token = 0;
  std::shared_ptr<const PlaybackSource> source;
  std::unique_ptr<Player> player;
};

// What the controller's lock guards.
struct PlaybackLocked {
  std::unique_ptr<DeviceSink> device_sink;
  std::optional<PlaybackSession> session;
  float volume = 1.0f;
};

// The snapshot sent with every playback answer and event.
struct PlaybackState {
  bool loaded = false;
  bool playing = false;
  bool ended = false;
  std::optional<SourceKind> source_kind;
  double playback_position = 0;
  double meeting_position = 0;
  double duration = 0;
  float volume = 1.0f;
  std::vector<TimeMapEntry> time_map;
  std::uint64_t token = 0;
  std::uint64_t seq = 0;
};
// Keys loaded, playing, ended, sourceKind, playbackPosition, meetingPosition,
// duration, volume, timeMap, token, seq; non-finite numbers as null.
void to_json(OrderedJson& json, const PlaybackState& state);

class PlaybackController {
public:
  explicit PlaybackController(std::shared_ptr<OutputLayer> output) : output_(std::move(output)) {}
  PlaybackController(const PlaybackController&) = delete;
  PlaybackController& operator=(const PlaybackController&) = delete;

  OutputLayer& output() { return *output_; }

  // Set by the stream's error callback; cleared when the output is usable again.
  std::atomic<bool> stream_failed{false};
  std::atomic<std::uint64_t> last_accepted_token{0};
  std::atomic<std::uint64_t> cancel_floor{0};
  std::atomic<std::uint64_t> seq{0};

  std::mutex mutex;
  PlaybackLocked locked; // guarded by `mutex`; touched only on the executor

private:
  std::shared_ptr<OutputLayer> output_;
};

// A new snapshot (it takes the next `seq`). Call with the lock held.
PlaybackState snapshot_state(PlaybackController& controller, const PlaybackLocked& locked);

// Replaces the session with one of `source` from `start_seconds`, paused
// unless `autoplay`. Errors: `kSuperseded` when `token` is not above the
// cancel floor or is below the last accepted token; the output's or the
// chain's text, leaving the previous session in place.
Result<PlaybackState> start_playback_session(PlaybackController& controller,
                                             std::shared_ptr<const PlaybackSource> source,
                                             std::uint64_t token, double start_seconds,
                                             bool autoplay);

// The session of `token` plays (from the start again when it had ended).
PlaybackState play_session(PlaybackController& controller, std::uint64_t token);
PlaybackState pause_session(PlaybackController& controller, std::uint64_t token);
// Playback continues (or stays paused) from `playback_seconds`, clamped to
// the source's length.
PlaybackState seek_session(PlaybackController& controller, std::uint64_t token,
                           double playback_seconds);
// The same seek with the target given in meeting time.
PlaybackState seek_meeting_time_session(PlaybackController& controller, std::uint64_t token,
                                        double meeting_seconds);
// Ends the session of `token`; any other token changes nothing.
PlaybackState stop_session(PlaybackController& controller, std::uint64_t token);
// Raises the cancel floor to `token` (it never falls), then stops as above.
PlaybackState cancel_session(PlaybackController& controller, std::uint64_t token);

// Rebuilds the output under the session of `token` at its position.
PlaybackState recover_stalled_output(PlaybackController& controller, std::uint64_t token);
// Drops the device sink when nothing of `token` plays on it (token 0: no
// session); answers whether it did.
bool release_idle_output(PlaybackController& controller, std::uint64_t token);

// The higher of the last accepted token and the cancel floor.
std::uint64_t playback_token_floor(const PlaybackController& controller);

} // namespace vorma::app::audio_playback
