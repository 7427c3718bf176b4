// A local Ollama server for tests, on 127.0.0.1: the tag list, a streamed
// model pull played from a script of chunks (each sent as a chunk of its own,
// optionally held open afterwards), model deletion and the root probe. It
// keeps every request it received.
//
//   FakeOllama ollama;
//   ollama.set_tags(200, R"({"models":[{"name":"llama3:8b"}]})");
//   ollama.script_pull({.chunks = {"{\"status\":\"pulling", " manifest\"}\n"}, .hold = true});
//   ASSERT_TRUE(ollama.wait_until_pull_sent());   // the held-open pull is under way
//   ClosedPort nothing;                          // an address where nothing listens
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "app/http/testing/loopback_listener.h"
#include "vorma-core/json.h"

namespace vorma::app::settings::testing {

// The answer to POST /api/pull.
struct PullScript {
  int status = 200;
  // Body pieces, each written (and flushed) as one HTTP chunk, in order.
  std::vector<std::string> chunks{};
  // Keep the answer open after the last piece until the client hangs up or
  // the server stops.
  bool hold = false;
  // Close the connection after the last piece without ending the body.
  bool cut_short = false;
};

class FakeOllama {
public:
  FakeOllama() = default;
  FakeOllama(const FakeOllama&) = delete;
  FakeOllama& operator=(const FakeOllama&) = delete;

  std::string base() const { return listener_.base(); }

  void set_tags(int status, std::string body) {
    std::lock_guard lock(mutex_);
    tags_status_ = status;
    tags_body_ = std::move(body);
  }
  void set_root_status(int status) {
    std::lock_guard lock(mutex_);
    root_status_ = status;
  }
  // Leave the tag list unanswered (the connection stays silent).
  void stall_tags() {
    std::lock_guard lock(mutex_);
    stall_tags_ = true;
  }
  // The names /api/delete knows; others answer 404.
  void set_installed(std::set<std::string> names) {
    std::lock_guard lock(mutex_);
    installed_ = std::move(names);
  }
  // Every delete answers this status.
  void set_delete_status(int status) {
    std::lock_guard lock(mutex_);
    delete_status_ = status;
  }
  void script_pull(PullScript script) {
    std::lock_guard lock(mutex_);
    pull_ = std::move(script);
  }

  // Waits until `count` pulls in all have written their last piece.
  bool wait_until_pull_sent(std::size_t count = 1,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pulls_sent_ >= count; });
  }
  // Waits until a held pull's client has hung up.
  bool wait_until_pull_dropped(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pulls_dropped_ > 0; });
  }

  std::vector<http::testing::ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  void answer(int connection, int status, std::string_view body) {
    (void)http::testing::send_all(
        connection,
        fmt::format("HTTP/1.1 {} Fake\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", status,
                    body.size(), body));
  }

  // True once the peer hung up; false when the server stops first.
  bool wait_for_hang_up(int connection) const {
    for (;;) {
      pollfd fds[2] = {{connection, POLLIN, 0}, {listener_.stop_fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return false;
      if (fds[0].revents & (POLLHUP | POLLERR)) return true;
      if (fds[0].revents & POLLIN) {
        char byte;
        if (::recv(connection, &byte, 1, 0) <= 0) return true;
      }
    }
  }

  void pull(int connection, const PullScript& script) {
    if (script.status != 200) return answer(connection, script.status, "");
    bool sent = http::testing::send_all(connection,
                                        "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n"
                                        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    for (const std::string& piece : script.chunks)
      if (sent && !piece.empty())
        sent =
            http::testing::send_all(connection, fmt::format("{:x}\r\n{}\r\n", piece.size(), piece));
    {
      std::lock_guard lock(mutex_);
      ++pulls_sent_;
    }
    changed_.notify_all();
    if (!script.hold) {
      if (sent && !script.cut_short) (void)http::testing::send_all(connection, "0\r\n\r\n");
      return;
    }
    if (wait_for_hang_up(connection)) {
      std::lock_guard lock(mutex_);
      ++pulls_dropped_;
    }
    changed_.notify_all();
  }

  void handle(int connection) {
    auto received = http::testing::read_request(connection);
    if (!received) return;
    const std::string method = received->method;
    const std::string target = received->target;
    const Json body = Json::parse(received->body, nullptr, false);
    std::unique_lock lock(mutex_);
    requests_.push_back(std::move(*received));
    if (method == "GET" && target == "/") {
      const int status = root_status_;
      lock.unlock();
      return answer(connection, status, "Ollama is running");
    }
    if (method == "GET" && target == "/api/tags") {
      const int status = tags_status_;
      const std::string tags = tags_body_;
      const bool stall = stall_tags_;
      lock.unlock();
      if (stall) {
        (void)wait_for_hang_up(connection);
        return;
      }
      return answer(connection, status, tags);
    }
    if (method == "POST" && target == "/api/pull") {
      const PullScript script = pull_;
      lock.unlock();
      return pull(connection, script);
    }
    if (method == "DELETE" && target == "/api/delete") {
      int status = 404;
      if (delete_status_) {
        status = *delete_status_;
      } else if (body.is_object() && body.contains("name") && body["name"].is_string() &&
                 installed_.erase(body["name"].get<std::string>()) > 0) {
        status = 200;
      }
      lock.unlock();
      return answer(connection, status, "");
    }
    lock.unlock();
    answer(connection, 404, "");
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int root_status_ = 200;
  int tags_status_ = 200;
  std::string tags_body_ = R"({"models":[]})";
  bool stall_tags_ = false;
  std::set<std::string> installed_;
  std::optional<int> delete_status_;
  PullScript pull_{.chunks = {"{\"status\":\"success\"}\n"}};
  std::size_t pulls_sent_ = 0;
  std::size_t pulls_dropped_ = 0;
  std::vector<http::testing::ReceivedRequest> requests_;
  // Last: its threads stop before the members they use go.
  http::testing::LoopbackListener listener_{[this](int connection) { handle(connection); }};
};

// A loopback port that refuses connections while this lives: bound, never
// listening.
class ClosedPort {
public:
  ClosedPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(socket_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }

private:
  int socket_ = -1;
  int port_ = 0;
};

} // namespace vorma::app::settings::testing
