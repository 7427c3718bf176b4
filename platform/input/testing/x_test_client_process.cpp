/*
 * Starts a helper program with its standard input and output on two pipes and exchanges
 * newline-terminated lines with it. The constructor spawns the process and blocks until it
 * announces its window number. From then on send writes commands, and wait_line takes answers out
 * of buffered_, which keeps whatever arrived after the last line returned. The destructor asks the
 * process to quit, reaps it and closes the pipes. base64_decode is independent of the process and
 * turns an encoded payload back into bytes.
 */
#include "platform/input/testing/x_test_client_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace vorma::input::testing {

XTestClient::XTestClient(std::vector<std::string> args) {
  int in[2], out[2];
  // Close-on-exec keeps the raw pipe ends out of the child, which gets just the two descriptors
  // made by dup2.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    failure_ = "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> argv_text{VORMA_X_TEST_CLIENT};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers refer into argv_text, so it must stay unchanged until the spawn is done.
  std::vector<char*> argv;
  for (auto& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // As the child's ends are closed in this process, the client's exit shows up as end of file on
  // from_client_.
  to_client_ = in[1];
  from_client_ = out[0];
  if (spawned != 0) {
    // A negative pid keeps the destructor from waiting for a process that never existed.
    pid_ = -1;
    failure_ = std::string("spawn failed: ") + std::strerror(spawned);
    return;
  }
  auto ready = wait_line("ready ");
  if (!ready) {
    failure_ = "the client did not get ready";
    return;
  }
  // "ready " has six characters, so "ready 4194305" yields 4194305.
  window_ = std::stoull(ready->substr(6));
}

XTestClient::~XTestClient() {
  if (to_client_ >= 0) {
    send("quit");
    ::close(to_client_);
  }
  if (pid_ > 0) {
    // It ends on "quit"; a hung one is killed after a short while.
    for (int i = 0; i < 100; ++i) {
      // WNOHANG gives 0 while the client still runs; 100 rounds of 10 ms allow it about a second.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(10'000);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (from_client_ >= 0) ::close(from_client_);
}

void XTestClient::send(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const auto written = ::write(to_client_, text.data(), text.size());
}

std::optional<std::string> XTestClient::wait_line(const std::string& prefix,
                                                  std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // One read can bring several lines, so the buffer is drained before polling. With the prefix
    // "ready ", "a 1\nready 7\npas" drops "a 1", returns "ready 7" and keeps "pas".
    for (std::size_t end; (end = buffered_.find('\n')) != std::string::npos;) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      if (line.rfind(prefix, 0) == 0) return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{from_client_, POLLIN, 0};
    // After a timeout or an interrupted poll the loop works out the remaining time again.
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(from_client_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string base64_decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    // Padding and line breaks carry no bits.
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    // "TWE=" has the values 19, 22 and 4: after two of them 12 bits are held and the top 8 give
    // 'M'; the third makes 10, giving 'a', and the last 2 bits are dropped.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

} // namespace vorma::input::testing
