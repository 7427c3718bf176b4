// vorma_sync_server [--port N]: the local sync server as a program. Prints its
// base address as the first line, then serves until SIGTERM or SIGINT arrives
// or its standard input closes (so a parent that dies takes it along).
//
// Lines on its standard input drive the server's test hooks; each is
// answered with one line on standard output:
//   set-aside-next-roster-append  -> "ok"   (LocalSyncServer::set_aside_next_roster_append)
//   put-back-roster-append        -> "ok", or "none" when nothing was set aside
//   anything else                 -> "unknown"
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "tests/sync_server/local_sync_server.h"

namespace {

// The port of "--port N"; 0 (any free port) without it, none when malformed.
std::optional<int> port_argument(int argc, char** argv) {
  if (argc == 1) return 0;
  if (argc != 3 || std::string_view(argv[1]) != "--port") return std::nullopt;
  const std::string_view text(argv[2]);
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc{} || end != text.data() + text.size() || port < 0 || port > 65535)
    return std::nullopt;
  return port;
}

void answer(std::string_view line) {
  std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stdout);
}

void run_control(vorma::sync_server::LocalSyncServer& server, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line == "set-aside-next-roster-append") {
    server.set_aside_next_roster_append();
    answer("ok");
  } else if (line == "put-back-roster-append") {
    answer(server.put_back_roster_append() ? "ok" : "none");
  } else {
    answer("unknown");
  }
}

void serve_until_stop(vorma::sync_server::LocalSyncServer& server, int signal_fd) {
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_fd, POLLIN, 0}};
  char chunk[4096];
  std::string pending;
  for (;;) {
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents != 0) return;
    if (watched[0].revents == 0) continue;
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) return;
    pending.append(chunk, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      run_control(server, std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  const auto port = port_argument(argc, argv);
  if (!port) {
    std::fprintf(stderr, "usage: vorma_sync_server [--port N]\n");
    return 2;
  }
  // Blocked before the server's thread starts, so only the signalfd sees them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  const int signal_fd = ::signalfd(-1, &stops, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::perror("signalfd");
    return 1;
  }
  try {
    vorma::sync_server::LocalSyncServer server(*port);
    std::printf("%s\n", server.base().c_str());
    std::fflush(stdout);
    serve_until_stop(server, signal_fd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorma_sync_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
