// The position emitter: about ten times a second it reports a playing
// session's position, announces each session's end once, rebuilds an output
// stream that stopped advancing, and releases the output after a long idle.
//
//   PositionEmitter emitter(handle, emit_playback_event);
//   while (emitter.tick()) wait(100ms);   // an error (a job's fault) ends it
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::audio_playback {

struct PlaybackHandle;
struct PlaybackState;

inline constexpr std::chrono::milliseconds kEmitterTick{100};
inline constexpr int kFrozenTicks = 20;
inline constexpr int kIdleTicks = 450;

// Sends a playback event ("playback:state", ...) to the windows; failures are dropped.
using PlaybackEvents = std::function<void(std::string_view event, const PlaybackState& state)>;

// The windows of `app` as the receivers of playback events.
PlaybackEvents window_playback_events(AppHandle& app);

class PositionEmitter {
public:
  PositionEmitter(std::shared_ptr<PlaybackHandle> handle, PlaybackEvents events);

  // One tick's work. An error is a fault of a job it ran, which ends the loop.
  Status tick();

private:
  struct Tracker {
    std::uint64_t token = 0;
    double last_position = 0;
    int count = 0;
  };

  std::shared_ptr<PlaybackHandle> handle_;
  PlaybackEvents events_;
  std::optional<std::uint64_t> ended_for_;
  std::optional<Tracker> freeze_;
  std::optional<Tracker> idle_;
};

// Runs the emitter on `app`'s runtime: a tick, then the next one 100 ms after
// it ended, without holding a worker in between, until a tick fails.
void start_playback_position_emitter(AppHandle& app, std::shared_ptr<PlaybackHandle> handle);

} // namespace vorma::app::audio_playback
