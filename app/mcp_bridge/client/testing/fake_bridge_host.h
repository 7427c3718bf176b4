// A stand-in for the running application in tests: it listens on the bridge
// socket of one library folder, records every request line and answers each
// with the line its responder makes, or holds it unanswered, or closes the
// connection without a word.
//
//   ScopedRuntimeDir runtime;                  // XDG_RUNTIME_DIR -> a fresh private folder
//   FakeBridgeHost host(library, FakeBridgeHost::always(R"({"kind":"failed","message":"x"})"
//   "\n")); auto reply = bridge_call(context, msg::McpResourceList{}, 10s);
//   EXPECT_EQ(host.requests(), std::vector<std::string>{R"({"kind":"mcpResourceList"})"});
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/mcp_bridge/wire/bridge_socket.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::mcp_bridge::testing {

// Points XDG_RUNTIME_DIR at a fresh private folder for one test and puts the
// old value back afterwards.
class ScopedRuntimeDir {
public:
  ScopedRuntimeDir() : folder_("vorma-rt") {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  }
  ~ScopedRuntimeDir() {
    if (old_)
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
  ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }

private:
  vorma::testing::TempFolder folder_;
  std::optional<std::string> old_;
};

class FakeBridgeHost {
public:
  // The bytes to send back for one request line (its line feed removed); sent
  // exactly as returned, so a test can leave out the final line feed.
  using Responder = std::function<std::string(const std::string& request_line)>;

  // What the host does with a request once it has read it.
  enum class Answer {
    Reply, // send the responder's line, then close
    Hold,  // never answer; the connection stays open until the host goes
    Close, // close the connection without a reply
  };

  static Responder always(std::string reply_line) {
    return [line = std::move(reply_line)](const std::string&) { return line; };
  }

  // Listens on the bridge socket of `library_folder` (under XDG_RUNTIME_DIR);
  // throws when the socket cannot be made, which is a fault of the test set-up.
  FakeBridgeHost(const std::filesystem::path& library_folder, Responder responder)
      : responder_(std::move(responder)) {
    auto path = bridge_socket_path(library_folder);
    if (!path) throw std::runtime_error("fake bridge host: " + path.error().message);
    socket_path_ = *path;
    std::filesystem::remove(socket_path_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path_.native().size() >= sizeof(address.sun_path))
      throw std::runtime_error("fake bridge host: socket path too long");
    std::strcpy(address.sun_path, socket_path_.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (listener_ < 0 || stop_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 64) != 0)
      throw std::system_error(errno, std::generic_category(), "fake bridge host");
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~FakeBridgeHost() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto wrote = ::write(stop_, &one, sizeof(one));
    acceptor_.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard lock(mutex_);
      connections.swap(connections_);
    }
    for (auto& connection : connections)
      connection.join();
    ::close(listener_);
    ::close(stop_);
    std::error_code ignored;
    std::filesystem::remove(socket_path_, ignored);
  }
  FakeBridgeHost(const FakeBridgeHost&) = delete;
  FakeBridgeHost& operator=(const FakeBridgeHost&) = delete;

  const std::filesystem::path& socket_path() const { return socket_path_; }

  void set_responder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }
  void set_answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
  }

  // Every request line received so far, in arrival order, without line feeds.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Whether `count` held connections have ended within `limit`.
  bool wait_for_hang_ups(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return hang_ups_ >= count; });
  }

  // Whether `count` requests have arrived within `limit`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }

private:
  void accept_loop() {
    while (true) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, connection] { serve(connection); });
    }
  }

  // Waits until `fd` is readable; false when the host is stopping.
  bool wait_readable(int fd) const {
    while (true) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[1].revents != 0) return false;
      return true;
    }
  }

  void serve(int connection) {
    std::string line;
    bool complete = false;
    char buffer[8192];
    while (!complete && wait_readable(connection)) {
      const ssize_t got = ::read(connection, buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      line.append(buffer, static_cast<std::size_t>(got));
      if (const auto end = line.find('\n'); end != std::string::npos) {
        line.resize(end);
        complete = true;
      }
    }
    if (!complete) {
      ::close(connection);
      return;
    }
    Responder responder;
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(line);
      responder = responder_;
      answer = answer_;
    }
    arrived_.notify_all();
    if (answer == Answer::Reply && responder) {
      const std::string reply = responder(line);
      std::size_t sent = 0;
      while (sent < reply.size()) {
        const ssize_t wrote =
            ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        sent += static_cast<std::size_t>(wrote);
      }
    } else if (answer == Answer::Hold) {
      // Until the client gives up (end of stream) or the host goes.
      while (wait_readable(connection) && ::read(connection, buffer, sizeof(buffer)) > 0) {
      }
      {
        std::lock_guard lock(mutex_);
        ++hang_ups_;
      }
      arrived_.notify_all();
    }
    ::close(connection);
  }

  std::filesystem::path socket_path_;
  int listener_ = -1;
  int stop_ = -1;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  Responder responder_;
  Answer answer_ = Answer::Reply;
  std::vector<std::string> requests_;
  std::size_t hang_ups_ = 0;
  std::vector<std::thread> connections_;
};

} // namespace vorma::app::mcp_bridge::testing
