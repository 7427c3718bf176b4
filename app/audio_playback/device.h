// The output layer on the sound server: the device sink is one playback
// stream in the device's own format, whose write callback mixes the players
// connected to it; each player converts its sounds to that format and tells
// what has been heard from the stream's played position.
//
//   auto audio = vorma::audio::connect_pulse("vorma");
//   auto layer = sound_server_output(*audio);
//   auto device = layer->default_device();   // the default sink's id, or nothing
#pragma once

#include <memory>

#include "app/audio_playback/output.h"
#include "platform/audio/audio_system.h"

namespace vorma::app::audio_playback {

// An OutputLayer on `audio`: `default_device` is the server's default sink,
// `open_stream` a float32 stream at the sink's native rate and channels that
// stays on that sink (losing it fails the stream) and buffers about 80 ms.
std::shared_ptr<OutputLayer> sound_server_output(std::shared_ptr<audio::AudioSystem> audio);

} // namespace vorma::app::audio_playback
