// Which application a recording stream belongs to: the Flatpak app id or the
// Snap name of the process that owns it, else the binary the sound server
// reports, lower-cased. Streams of this program, of other users' processes
// and of no process at all (a module's own) belong to nobody.
//
//   ProcessIdentifier identify{};             // the real /proc, this process
//   if (auto who = identify(stream)) ids.insert(who->id);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/audio/audio_system.h"

namespace vorma::app::recording {

// A stream's owner as far as it could be told.
struct CaptureProcess {
  std::int64_t pid = 0;
  std::string image;                  // the stream's binary
  std::optional<std::string> package; // the Flatpak app id or Snap name
  std::string id;                     // the application id, lower case
  bool operator==(const CaptureProcess&) const = default;
};

class ProcessIdentifier {
public:
  // `proc_root` is where the process table is mounted; `own_pid` and
  // `own_uid` are this program's.
  ProcessIdentifier();
  ProcessIdentifier(std::filesystem::path proc_root, pid_t own_pid, uid_t own_uid);

  // The owner of a recording stream, or nothing when the stream does not count
  // (corked, no process, this program, another user's process, no name).
  std::optional<CaptureProcess> operator()(const vorma::audio::ClientStream& stream) const;

private:
  std::filesystem::path proc_root_;
  pid_t own_pid_;
  uid_t own_uid_;
};

} // namespace vorma::app::recording
