// An exclusive lock on a file: whoever holds it owns what the file guards (a
// library folder, a socket path). The system drops the lock with the last
// descriptor of its holder, however the holder ends, so a lock left by a crash
// or a kill never blocks the next taker.
//
//   VORMA_ASSIGN_OR_RETURN(std::optional<ipc::FileLock> lock, ipc::FileLock::try_take(path));
//   if (!lock) return someone_else_owns_it();
#pragma once

#include <filesystem>
#include <optional>

#include "vorma-core/error.h"

namespace vorma::ipc {

class FileLock {
public:
  // The lock on `path` (created 0600 when missing), taken without waiting;
  // nothing when another holder has it, in this process or another. The
  // descriptor is close-on-exec, so a program this one starts, or the program
  // that replaces it, does not inherit the lock.
  static Result<std::optional<FileLock>> try_take(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Lets the lock go.
  ~FileLock();

  const std::filesystem::path& path() const { return path_; }

private:
  FileLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_ = -1;
};

} // namespace vorma::ipc
