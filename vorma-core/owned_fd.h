// A file descriptor that closes with its owner.
//
//   vorma::OwnedFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return fail("open {}: {}", path, std::strerror(errno));
//   read(fd.get(), ...);
#pragma once

#include <utility>

namespace vorma {

class OwnedFd {
public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up to the caller, who closes it from now on.
  int release() { return std::exchange(fd_, -1); }
  void reset();

private:
  int fd_ = -1;
};

} // namespace vorma
