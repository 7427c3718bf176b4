// Completes the MP3 files of a session folder whose program was killed while
// recording: the files hold what the encoder had flushed, the lanes' tail
// journals what it had not yet encoded. The audio past each file's last whole
// frame is mixed from the journals, encoded as the session encoder does and
// appended; a tagged file gets the Info frame of its new whole length. The
// journals are deleted afterwards.
//
//   recover_session_tail(audio_dir / ".active_session");  // before its files move
#pragma once

#include <filesystem>

namespace vorma::app::audio_capture::mp3_encoder {

// Nothing happens in a folder without tail journals (a finished session, or
// an older one). A journal record that lies neither a few seconds past the
// files' audio nor near the other lane's, or past the files' audio further
// than its session can have recorded by the journal's last write (however
// long ago), is damaged and left out, and no file gains more than the last
// minute. Failures are logged; a file that cannot be
// completed stays as the kill left it (cut at a frame, still playable).
void recover_session_tail(const std::filesystem::path& folder);

} // namespace vorma::app::audio_capture::mp3_encoder
