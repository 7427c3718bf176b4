// The socket half of the tests' HTTP servers: a listener on 127.0.0.1 with a
// port of its own, a thread per connection that runs the server's handler,
// and the reading of one HTTP/1.1 request. Declare it as the server's LAST
// member: it stops and joins its threads before the members they use go.
//
//   LoopbackListener listener_{[this](int connection) { handle(connection); }};
//   auto request = read_request(connection);  // nullopt when the peer left early
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace vorma::app::http::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers; // names in lower case
  std::string body;

  std::string header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return {};
  }
  bool has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return entry.first == name; });
  }
};

class LoopbackListener {
public:
  explicit LoopbackListener(std::function<void(int connection)> handler)
      : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0)
      throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackListener() {
    (void)!::write(stop_pipe_[1], "x", 1);
    thread_.join();
    for (auto& connection : connections_)
      connection.join();
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
  // Readable once the server stops: handlers that wait poll it beside their connection.
  int stop_fd() const { return stop_pipe_[0]; }

private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      connections_.emplace_back([this, connection] {
        handler_(connection);
        ::close(connection);
      });
    }
  }

  std::function<void(int)> handler_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_; // touched by the accepting thread only
};

inline bool send_all(int connection, std::string_view rest) {
  while (!rest.empty()) {
    const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// A connection's bytes as a server reads and writes them: the socket itself,
// or TLS over it.
class ByteStream {
public:
  virtual ~ByteStream() = default;
  // Up to `size` bytes; zero or less once the peer has gone or on an error.
  virtual ssize_t receive(char* buffer, std::size_t size) = 0;
  virtual bool send_all(std::string_view bytes) = 0;
};

class SocketStream final : public ByteStream {
public:
  explicit SocketStream(int connection) : connection_(connection) {}
  ssize_t receive(char* buffer, std::size_t size) override {
    return ::recv(connection_, buffer, size, 0);
  }
  bool send_all(std::string_view bytes) override {
    return http::testing::send_all(connection_, bytes);
  }

private:
  int connection_;
};

// One request: its line, headers (names in lower case) and a body of the
// announced length; nothing when the peer leaves before the headers end.
inline std::optional<ReceivedRequest> read_request(ByteStream& stream) {
  std::string data;
  char buffer[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = stream.receive(buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  ReceivedRequest request;
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view start = head.substr(0, line_end);
  const auto first_space = start.find(' ');
  const auto second_space = start.find(' ', first_space + 1);
  request.method = std::string(start.substr(0, first_space));
  request.target = std::string(start.substr(first_space + 1, second_space - first_space - 1));
  std::size_t content_length = 0;
  while (line_end != std::string_view::npos) {
    const std::size_t next = head.find("\r\n", line_end + 2);
    std::string_view line =
        head.substr(line_end + 2,
                    next == std::string_view::npos ? std::string_view::npos : next - line_end - 2);
    line_end = next;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ')
      value.remove_prefix(1);
    if (name == "content-length") content_length = std::strtoull(value.data(), nullptr, 10);
    request.headers.emplace_back(std::move(name), std::string(value));
  }
  request.body = data.substr(head_end + 4);
  while (request.body.size() < content_length) {
    const ssize_t got = stream.receive(buffer, sizeof buffer);
    if (got <= 0) break;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

inline std::optional<ReceivedRequest> read_request(int connection) {
  SocketStream stream(connection);
  return read_request(stream);
}

} // namespace vorma::app::http::testing
