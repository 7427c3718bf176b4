// The application's playback: the executor and its controller over the
// sound server's default output.
//
//   auto playback = spawn_system_playback();
//   if (!playback) return fail("spawn playback executor thread");
#pragma once

#include <memory>

#include "vorma-core/error.h"

namespace vorma::app::audio_playback {

struct PlaybackHandle;

// Starts the "vorma-playback" thread; fails when it cannot start.
Result<std::shared_ptr<PlaybackHandle>> spawn_system_playback();

} // namespace vorma::app::audio_playback
