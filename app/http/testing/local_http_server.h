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

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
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
  LocalHttpServer() {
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
  ~LocalHttpServer() {
    (void)!::write(stop_pipe_[1], "x", 1);
    thread_.join();
    for (auto& connection : connections_)
      connection.join();
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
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
  // Waits until `count` requests in all have arrived; false after `limit`.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }

private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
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

  // Waits until the peer hangs up or the server stops.
  void stall(int connection) const {
    for (;;) {
      pollfd fds[2] = {{connection, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      if (fds[0].revents & (POLLHUP | POLLERR)) return;
      if (fds[0].revents & POLLIN) {
        char byte;
        if (::recv(connection, &byte, 1, 0) <= 0) return;
      }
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

  static std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  }

  void handle(int connection) {
    std::string data;
    char buffer[4096];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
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
          head.substr(line_end + 2, next == std::string_view::npos ? std::string_view::npos
                                                                   : next - line_end - 2);
      line_end = next;
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name = lower(std::string(line.substr(0, colon)));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
      if (name == "content-length") content_length = std::strtoull(value.data(), nullptr, 10);
      request.headers.emplace_back(std::move(name), std::string(value));
    }
    request.body = data.substr(head_end + 4);
    while (request.body.size() < content_length) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(got));
    }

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
      if (send_all(connection, answer)) stall(connection);
      return;
    }
    answer += canned.body;
    (void)send_all(connection, answer);
  }

  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_; // touched by the accepting thread only
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, std::deque<CannedResponse>, std::less<>> scripts_;
  int status_ = 200;
  std::string body_;
  std::vector<std::string> extra_headers_;
  std::vector<ReceivedRequest> requests_;
};

} // namespace vorma::app::http::testing
