// At start-up, before any capture: the audio a killed run left where nothing
// would read it again is given to its meeting. That is the working folder
// (killed while recording, or between the stop's end of the row and the move
// of its audio), folders set aside from it as ".orphaned-…", and meeting
// folders whose post-stop work was cut short (their "audio.data" is still
// there, its voice-reference archive not made).
//
//   rescue_left_audio(app, built.killed_recording);
#pragma once

#include <optional>
#include <string>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// The working folder goes to the meeting its tag names, when that meeting is
// ended (a 'restarting' one is the resume's to rescue), else, untagged, to
// `killed_recording` (the recording start-up recovery ended from
// 'recording'). A set-aside folder is adopted by the ended meeting its tag
// names when that meeting's folder holds no audio of its own. A meeting
// without stored lines that got its audio this way ends where the audio ends.
// Synchronous; every step is best effort and logged.
void rescue_left_audio(AppHandle& app, const std::optional<std::string>& killed_recording);

} // namespace vorma::app::engine
