// vorma_sync_server [--port N]: the local sync server as a program. Prints its
// base address as the first line, then serves until SIGTERM or SIGINT arrives
// or its standard input closes (so a parent that dies takes it along).
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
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

void wait_for_stop(int signal_fd) {
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_fd, POLLIN, 0}};
  char discard[4096];
  for (;;) {
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents != 0) return;
    if (watched[0].revents != 0 && ::read(STDIN_FILENO, discard, sizeof discard) <= 0) return;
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
    wait_for_stop(signal_fd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorma_sync_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
