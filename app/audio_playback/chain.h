// The sound a session plays and the output it plays on: a chain of a
// meeting's stretch files (each opened only when the chain reaches it) or a
// clip's samples, appended to a player; and the device sink, opened on first
// need and rebuilt on the next command after its stream failed.
//
//   VORMA_TRY(ensure_sink_alive(controller, locked));
//   auto player = locked.device_sink->connect_player(locked.volume);
//   VORMA_TRY(open_playback_chain(*player, *source, 12.0));
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/audio_playback/output.h"
#include "app/audio_playback/source.h"
#include "vorma-core/error.h"

namespace vorma::app::audio_playback {

class PlaybackController;
struct PlaybackLocked;

inline constexpr std::string_view kOutputUnavailable =
    "audio output device unavailable; will retry on next command";

// The sound of `source` from `start_seconds` on, appended to `player` (whose
// paused state is left as it was). Errors: "no segments to play", "voice ref
// has zero sample rate", "open segment {path}: {cause}", "decode segment
// {path}: {cause}" (only the first file can fail; later ones are skipped
// with a warning).
Status open_playback_chain(Player& player, const PlaybackSource& source, double start_seconds);

// Makes `locked.device_sink` a running stream: at once when it is and no
// failure was reported; otherwise opens a new one on the default device and
// moves the session onto it at its current position. Fails with
// `kOutputUnavailable`, changing nothing. Call with the controller's lock held.
Status ensure_sink_alive(PlaybackController& controller, PlaybackLocked& locked);

// The open stream's error callback (on the output layer's audio thread):
// logs the error and marks the stream failed, which ends the session's sound.
void on_stream_error(std::atomic<bool>& stream_failed, const std::string& error);

} // namespace vorma::app::audio_playback
