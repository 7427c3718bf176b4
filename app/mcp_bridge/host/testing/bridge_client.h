// A bare client of a bridge socket for the host's tests: connect, send bytes,
// read whatever comes back until the host closes the connection.
//
//   RawBridgeClient client(socket_path);
//   client.send(R"({"kind":"mcpResourceList"})" "\n");
//   std::string reply = client.read_to_end();   // "" when the host answered nothing
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorma::app::mcp_bridge::testing {

class RawBridgeClient {
public:
  explicit RawBridgeClient(const std::filesystem::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    connected_ =
        fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A host that never answers fails the test instead of hanging it.
    timeval limit{20, 0};
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawBridgeClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawBridgeClient(const RawBridgeClient&) = delete;
  RawBridgeClient& operator=(const RawBridgeClient&) = delete;

  bool connected() const { return connected_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Closes the sending side, as a client does that has said all it will.
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }

  // Everything until the host closes; "timed out" when it neither answers
  // nor closes within the limit.
  std::string read_to_end() {
    std::string out;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return out;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? "timed out" : out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Whether the host still holds the connection open (nothing to read yet).
  bool still_open() {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

private:
  int fd_ = -1;
  bool connected_ = false;
};

} // namespace vorma::app::mcp_bridge::testing
