/*
 * Takes an flock on an opened file and ties it to the descriptor's lifetime: try_take opens and
 * locks, a move hands the descriptor on, and destruction closes it. A descriptor of -1 marks an
 * object that holds nothing.
 */
#include "platform/ipc/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace vorma::ipc {

Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("open {}: {}", path.string(), std::system_category().message(errno));
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // close may overwrite errno, so the reason is saved before the descriptor goes.
    const int error = errno;
    ::close(fd);
    // Another open file description holds the lock: an ordinary outcome, not a failure.
    if (error == EWOULDBLOCK) return std::optional<FileLock>();
    return fail("lock {}: {}", path.string(), std::system_category().message(error));
  }
  return std::optional<FileLock>(FileLock(path, fd));
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is released before the other one is taken over.
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the only descriptor of the lock's open file releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

} // namespace vorma::ipc
