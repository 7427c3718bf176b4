// Completes the MP3 files of a session folder whose program was killed while
// recording: the files hold what the encoder had flushed, the lanes' tail
// journals what it had not yet encoded. The audio past each file's last whole
// frame is mixed from the journals, encoded as the session encoder does and
// appended; a tagged file gets the Info frame of its new whole length. The
// journals are deleted afterwards.
//
//   auto unreadable = recover_session_tail(audio_dir / ".active_session");  // before its files
//   move
#pragma once

#include <filesystem>
#include <vector>

namespace vorma::app::audio_capture::mp3_encoder {

// Nothing happens in a folder without tail journals (a finished session, or
// an older one). A journal record that lies past the files' audio further
// than its session can have recorded by the journal's last write (however
// long ago) is damaged and left out; so is, in a journal of the older form
// (no session start), one that lies neither a few seconds past the files'
// audio nor near the other lane's; and no file gains more than the last
// minute. Failures are logged; a file that cannot be completed stays as the
// kill left it (cut at a frame, still playable). A journal that cannot be
// read, or whose head is damaged (it fails the magic check and is longer than
// a head), is logged once and left where it is, and the files are completed
// from the other lane: answers those journals. One no longer than a head (a
// kill at its first write) is removed.
std::vector<std::filesystem::path> recover_session_tail(const std::filesystem::path& folder);

} // namespace vorma::app::audio_capture::mp3_encoder
