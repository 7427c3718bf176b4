#include "app/mcp_bridge/host/socket_claim.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorma::app::mcp_bridge {

Result<SocketClaim> SocketClaim::take(const std::filesystem::path& socket) {
  // The socket's own folder, kept to the user.
  if (const auto folder = socket.parent_path();
      !folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("create {}: {}", folder.string(), std::strerror(errno));
  const auto lock_path = std::filesystem::path(socket.string() + ".lock");
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("open {}: {}", lock_path.string(), std::strerror(errno));
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return fail("another vorma already serves this library");
    return fail("lock {}: {}", lock_path.string(), std::strerror(error));
  }
  return SocketClaim(socket, fd);
}

SocketClaim::SocketClaim(SocketClaim&& other) noexcept
    : socket_(std::move(other.socket_)), fd_(std::exchange(other.fd_, -1)) {}

SocketClaim& SocketClaim::operator=(SocketClaim&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    socket_ = std::move(other.socket_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SocketClaim::~SocketClaim() {
  // Closing the only descriptor of the lock file releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

Status SocketClaim::remove_stale_socket() const {
  struct stat info {};
  if (::lstat(socket_.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail("inspect {}: {}", socket_.string(), std::strerror(errno));
  }
  if (!S_ISSOCK(info.st_mode)) return {};
  if (::unlink(socket_.c_str()) != 0 && errno != ENOENT)
    return fail("remove stale {}: {}", socket_.string(), std::strerror(errno));
  return {};
}

} // namespace vorma::app::mcp_bridge
