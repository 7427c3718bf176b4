// The two chimes as sound: short sine notes, rising for the start and
// falling for the stop, each note faded in and out so that it does not
// click; and playing one to its end on an output layer.
//
//   auto samples = chime_samples(Chime::Start);
//   Status played = play_chime(layer, Chime::Stop, real_sleeper());
#pragma once

#include <cstdint>
#include <vector>

#include "app/audio_playback/output.h"
#include "app/dictation/chime.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app::dictation::internal {

inline constexpr std::uint32_t kChimeRate = 48000;

// Mono samples at kChimeRate, within [-1, 1].
std::vector<float> chime_samples(Chime chime);

// Plays the chime on the default device of `layer` and waits, in pauses of
// `sleeper`, until it has been heard or a little longer than it lasts.
Status play_chime(audio_playback::OutputLayer& layer, Chime chime, Sleeper& sleeper);

} // namespace vorma::app::dictation::internal
