// At start-up, before any capture: the audio a killed run left where nothing
// would read it again is given to its meeting. That is the working folder
// (killed while recording, or between the stop's end of the row and the move
// of its audio), folders set aside from it (".orphaned-…", ".unrescued-…"),
// and meeting folders whose post-stop work was cut short (their "audio.data"
// is still there, its voice-reference archive not made).
//
//   rescue_left_audio(app, built.restart_staged);
#pragma once

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// The killed recording is the one a start-up recovery noted as ended from
// 'recording' (`meetings::killed_recording`): this start's, or that of a
// start cut short before its rescue; none when `restart_staged` (a restart's
// resume rescues its own working folder). The note is forgotten once the left
// folders were looked at, whether or not one was placed.
//
// The working folder goes to the ended meeting its tag names when that
// meeting's times cover its audio or nothing was recorded after it (a
// 'restarting' one is the resume's to rescue), else, untagged, to the killed
// recording. A set-aside folder (".orphaned-…", ".unrescued-…") is adopted by
// the ended meeting its tag names when that meeting's folder holds no audio
// of its own. Audio no meeting can hold this way (its tag names no row, or a
// meeting it cannot be) goes to the killed recording when that one has no
// audio and started when the folder was first written, else to a new ended
// meeting with stop cause 'recovered'. A folder tagged with a meeting
// deleted on purpose is removed instead. A meeting without stored lines that
// got its audio this way ends where the audio ends. A set-aside folder whose
// rescue fails stays, reported once; one ".orphaned-…" that a rescue cut
// short left without audio is removed. When a folder was first written is
// read before anything touches its files: from its tail journals' session
// start, else from its file times. Synchronous; every step is best effort
// and logged.
void rescue_left_audio(AppHandle& app, bool restart_staged);

} // namespace vorma::app::engine
