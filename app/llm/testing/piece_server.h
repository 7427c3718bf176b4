// A model server stand-in for tests on 127.0.0.1: it answers each request
// with a scripted body written in timed pieces, so a client sees lines and
// characters split across reads, slow streams, streams that stop without
// ending, streams cut short and chunked bodies. It keeps every request it received.
//
//   PieceServer server;
//   server.answer({.pieces = {{"data: {\"choi"}, {"ces\":[]}\n", 20ms}}, .end = End::Hang});
//   auto url = server.base() + "/v1";
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "app/http/testing/loopback_listener.h"

namespace vorma::app::llm::testing {

using http::testing::read_request;
using http::testing::ReceivedRequest;
using http::testing::send_all;

struct Piece {
  std::string bytes;
  std::chrono::milliseconds pause_before{0};
};

enum class End {
  Close, // the body ends when the connection closes
  Hang,  // no more bytes until the client hangs up or the server stops
  Cut,   // a longer body was announced, then the connection closes
  // Each piece goes as one chunk of a chunked body, then the last chunk ends
  // the body while the connection stays open until the client hangs up.
  Chunked,
};

struct Script {
  int status = 200;
  std::vector<std::string> headers = {"Content-Type: text/event-stream"};
  std::vector<Piece> pieces{};
  End end = End::Close;
};

class PieceServer {
public:
  PieceServer() = default;
  PieceServer(const PieceServer&) = delete;
  PieceServer& operator=(const PieceServer&) = delete;

  std::string base() const { return listener_.base(); }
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
    pollfd fds[2] = {{listener_.stop_fd(), POLLIN, 0}, {connection, POLLIN, 0}};
    const int ready = ::poll(fds, connection < 0 ? 1 : 2, static_cast<int>(limit.count()));
    if (ready <= 0) return true;
    if (fds[0].revents != 0) return false;
    char byte;
    return connection < 0 || ::recv(connection, &byte, 1, MSG_DONTWAIT) > 0;
  }

  void handle(int connection) {
    const int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto received = read_request(connection);
    if (!received) return;
    ReceivedRequest request = std::move(*received);
    Script script;
    {
      std::lock_guard lock(mutex_);
      script = script_;
      requests_.push_back(std::move(request));
    }

    std::size_t total = 0;
    for (const auto& piece : script.pieces)
      total += piece.bytes.size();
    const bool chunked = script.end == End::Chunked;
    std::string answer = fmt::format("HTTP/1.1 {} Scripted\r\n", script.status);
    answer += chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n";
    if (script.end == End::Cut) answer += fmt::format("Content-Length: {}\r\n", total + 100);
    for (const auto& line : script.headers)
      answer += line + "\r\n";
    answer += "\r\n";
    if (!send_all(connection, answer)) return;
    for (const auto& piece : script.pieces) {
      if (piece.pause_before.count() > 0 && !wait(piece.pause_before)) return;
      const std::string bytes =
          chunked ? fmt::format("{:x}\r\n{}\r\n", piece.bytes.size(), piece.bytes) : piece.bytes;
      if (!(chunked && piece.bytes.empty()) && !send_all(connection, bytes)) return;
    }
    if (chunked && !send_all(connection, "0\r\n\r\n")) return;
    if (script.end == End::Hang || chunked)
      while (wait(std::chrono::milliseconds(50), connection)) {
      }
  }

  mutable std::mutex mutex_;
  Script script_;
  std::vector<ReceivedRequest> requests_;
  // Last: its threads stop before the members they use go.
  http::testing::LoopbackListener listener_{[this](int connection) { handle(connection); }};
};

} // namespace vorma::app::llm::testing
