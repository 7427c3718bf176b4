// The short sounds of a dictation's start and stop, played on a thread of
// their own when `dictationSoundEnabled` is on; the caller never waits. They
// play on the output layer registered on the application handle, else on the
// sound server's default output.
//
//   play_dictation_chime(app, Chime::Start);
#pragma once

#include <cstdint>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::dictation {

enum class Chime : std::uint8_t { Start, Stop };

void play_dictation_chime(AppHandle& app, Chime chime);

} // namespace vorma::app::dictation
