// A model server stand-in for tests on 127.0.0.1: it answers each request
// with a scripted body written in timed pieces, so a client sees lines and
// characters split across reads, slow streams, streams that stop without
// ending and streams cut short. It keeps every request it received.
//
//   PieceServer server;
//   server.answer({.pieces = {{"data: {\"choi"}, {"ces\":[]}\n", 20ms}}, .end = End::Hang});
//   auto url = server.base() + "/v1";
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "app/http/testing/local_http_server.h"

namespace vorma::app::llm::testing {

using http::testing::ReceivedRequest;

struct Piece {
  std::string bytes;
  std::chrono::milliseconds pause_before{0};
};

enum class End {
  Close, // the body ends when the connection closes
  Hang,  // no more bytes until the client hangs up or the server stops
  Cut,   // a longer body was announced, then the connection closes
};

struct Script {
  int status = 200;
  std::vector<std::string> headers = {"Content-Type: text/event-stream"};
  std::vector<Piece> pieces{};
  End end = End::Close;
};

class PieceServer {
public:
  PieceServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
      throw std::runtime_error("piece server");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PieceServer() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    for (auto& connection : connections_)
      connection.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  PieceServer(const PieceServer&) = delete;
  PieceServer& operator=(const PieceServer&) = delete;

  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
  void answer(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  // False when the server is stopping (or, with `connection`, the peer left).
  bool wait(std::chrono::milliseconds limit, int connection = -1) const {
    pollfd fds[2] = {{stop_[0], POLLIN, 0}, {connection, POLLIN, 0}};
    const int ready = ::poll(fds, connection < 0 ? 1 : 2, static_cast<int>(limit.count()));
    if (ready <= 0) return true;
    if (fds[0].revents != 0) return false;
    char byte;
    return connection < 0 || ::recv(connection, &byte, 1, MSG_DONTWAIT) > 0;
  }

  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      connections_.emplace_back([this, connection] {
        handle(connection);
        ::close(connection);
      });
    }
  }

  static bool send_all(int connection, std::string_view rest) {
    while (!rest.empty()) {
      const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  void handle(int connection) {
    const int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string data;
    char buffer[4096];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    ReceivedRequest request;
    const std::string head = data.substr(0, head_end);
    std::size_t at = head.find("\r\n");
    const std::string start = head.substr(0, at);
    request.method = start.substr(0, start.find(' '));
    request.target = start.substr(start.find(' ') + 1, start.rfind(' ') - start.find(' ') - 1);
    std::size_t length = 0;
    while (at != std::string::npos) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line =
          head.substr(at + 2, next == std::string::npos ? next : next - at - 2);
      at = next;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (auto& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
      if (name == "content-length") length = std::stoul(value);
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(got));
    }
    Script script;
    {
      std::lock_guard lock(mutex_);
      script = script_;
      requests_.push_back(std::move(request));
    }

    std::size_t total = 0;
    for (const auto& piece : script.pieces)
      total += piece.bytes.size();
    std::string answer =
        fmt::format("HTTP/1.1 {} Scripted\r\nConnection: close\r\n", script.status);
    if (script.end == End::Cut) answer += fmt::format("Content-Length: {}\r\n", total + 100);
    for (const auto& line : script.headers)
      answer += line + "\r\n";
    answer += "\r\n";
    if (!send_all(connection, answer)) return;
    for (const auto& piece : script.pieces) {
      if (piece.pause_before.count() > 0 && !wait(piece.pause_before)) return;
      if (!send_all(connection, piece.bytes)) return;
    }
    if (script.end == End::Hang)
      while (wait(std::chrono::milliseconds(50), connection)) {
      }
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_; // touched by the accepting thread only
  mutable std::mutex mutex_;
  Script script_;
  std::vector<ReceivedRequest> requests_;
};

} // namespace vorma::app::llm::testing
