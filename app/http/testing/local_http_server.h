// A tiny HTTP/1.1 server on 127.0.0.1 for tests: it answers every request
// with the canned response of the moment and keeps what it received. Each
// connection is served on its own thread, one request per connection.
// Answers can be scripted per target: a list used in turn (the last one
// repeats), each of which may leave out its length or stall part-way.
//
//   vorma::app::http::testing::LocalHttpServer server;
//   server.respond(404, "");
//   client.send({.url = server.url("/v1/bug-report")});
//   EXPECT_EQ(server.requests().at(0).target, "/v1/bug-report");
//   server.script("/pack.zip", {{.status = 503}, {.status = 200, .body = zip}});
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "app/http/testing/loopback_listener.h"

namespace vorma::app::http::testing {

// One scripted answer.
struct CannedResponse {
  int status = 200;
  std::string body{};
  std::vector<std::string> headers{}; // whole lines without line ends
  // No Content-Length: the body ends when the server closes the connection.
  bool omit_length = false;
  // Send only this many body bytes, then wait without a word until the
  // client hangs up or the server stops.
  std::optional<std::size_t> stall_after{};
};

class LocalHttpServer {
public:
  LocalHttpServer() = default;
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return listener_.port(); }
  virtual std::string base() const { return listener_.base(); }
  virtual ~LocalHttpServer() = default;
  std::string url(std::string_view path) const { return base() + std::string(path); }

  // The answer to every later request; extra headers as whole lines without line ends.
  void respond(int status, std::string body, std::vector<std::string> extra_headers = {}) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    extra_headers_ = std::move(extra_headers);
  }

  // The answers to requests for `target` (path and query), used in turn; the
  // last one answers every later request. Replaces an earlier script.
  void script(std::string target, std::vector<CannedResponse> answers) {
    std::lock_guard lock(mutex_);
    scripts_[std::move(target)] = std::deque<CannedResponse>(answers.begin(), answers.end());
  }

  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t request_count(std::string_view target) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        requests_.begin(), requests_.end(), [&](const auto& r) { return r.target == target; }));
  }
  // Answers the client hung up on before they were whole: a send that failed,
  // or a stalled answer the client left before the server stopped.
  std::size_t answers_cut_short() const {
    std::lock_guard lock(mutex_);
    return cut_short_;
  }
  bool
  wait_for_answers_cut_short(std::size_t count,
                             std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return cut_short_ >= count; });
  }

  // Waits until `count` requests in all have arrived; false after `limit`.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }

protected:
  // The bytes of one accepted connection; nothing ends it unanswered (a TLS
  // handshake that failed).
  using StreamFactory = std::function<std::unique_ptr<ByteStream>(int connection)>;
  explicit LocalHttpServer(StreamFactory open_stream) : open_stream_(std::move(open_stream)) {}

private:
  // Waits until the peer hangs up (true) or the server stops (false).
  bool stall(int connection, ByteStream& stream) const {
    for (;;) {
      pollfd fds[2] = {{connection, POLLIN, 0}, {listener_.stop_fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return false;
      if (fds[0].revents & (POLLHUP | POLLERR)) return true;
      if (fds[0].revents & POLLIN) {
        char byte;
        if (stream.receive(&byte, 1) <= 0) return true;
      }
    }
  }

  void count_cut_short() {
    {
      std::lock_guard lock(mutex_);
      ++cut_short_;
    }
    arrived_.notify_all();
  }

  void handle(int connection) {
    std::unique_ptr<ByteStream> stream =
        open_stream_ ? open_stream_(connection) : std::make_unique<SocketStream>(connection);
    if (!stream) return;
    auto received = read_request(*stream);
    if (!received) return;
    ReceivedRequest request = std::move(*received);

    CannedResponse canned;
    {
      std::lock_guard lock(mutex_);
      const auto script = scripts_.find(request.target);
      if (script != scripts_.end() && !script->second.empty()) {
        canned = script->second.front();
        if (script->second.size() > 1) script->second.pop_front();
      } else {
        canned = CannedResponse{status_, body_, extra_headers_};
      }
      requests_.push_back(std::move(request));
    }
    arrived_.notify_all();

    std::string answer = fmt::format("HTTP/1.1 {} Canned\r\n", canned.status);
    if (!canned.omit_length) answer += fmt::format("Content-Length: {}\r\n", canned.body.size());
    answer += "Connection: close\r\n";
    for (const auto& line : canned.headers)
      answer += line + "\r\n";
    answer += "\r\n";
    if (canned.stall_after) {
      answer += canned.body.substr(0, *canned.stall_after);
      if (!stream->send_all(answer) || stall(connection, *stream)) count_cut_short();
      return;
    }
    answer += canned.body;
    if (!stream->send_all(answer)) count_cut_short();
  }

  StreamFactory open_stream_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, std::deque<CannedResponse>, std::less<>> scripts_;
  int status_ = 200;
  std::string body_;
  std::vector<std::string> extra_headers_;
  std::vector<ReceivedRequest> requests_;
  std::size_t cut_short_ = 0;
  // Last: its threads stop before the members they use go.
  LoopbackListener listener_{[this](int connection) { handle(connection); }};
};

} // namespace vorma::app::http::testing
