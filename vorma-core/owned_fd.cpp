/*
 * Closes the held descriptor on reset and before a move assignment takes over another one.
 */
#include "vorma-core/owned_fd.h"

#include <unistd.h>

namespace vorma {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  // Without this check a self-move would close the descriptor it should keep.
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

} // namespace vorma
