// The sound server's default output as the playback output layer, connected
// when playback first needs it.
//
//   auto controller = std::make_shared<PlaybackController>(sound_server_on_demand());
#pragma once

#include <memory>

#include "app/audio_playback/output.h"

namespace vorma::app::audio_playback {

// A connection that fails is tried again on the next call.
std::shared_ptr<OutputLayer> sound_server_on_demand();

} // namespace vorma::app::audio_playback
