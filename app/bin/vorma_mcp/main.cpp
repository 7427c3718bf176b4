// vorma_mcp: an outside AI client starts it and speaks MCP on its standard
// input and output; every request that needs the library goes to the running
// vorma over its bridge socket.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/mcp_server/handler/console_log.h"
#include "app/mcp_server/handler/stdio_session.h"
#include "vorma-core/fd_io.h"

namespace {

constexpr int kSetUpFailed = 101;

// Ends the process at once: request threads may still be finishing a bridge
// round trip, and no destructor may run under them.
[[noreturn]] void finish(int status, std::string_view message = {}) {
  if (!message.empty()) (void)vorma::write_all(STDERR_FILENO, std::string(message) + "\n");
  std::_Exit(status);
}

} // namespace

int main(int argc, char** argv) {
  namespace mcp = vorma::app::mcp_server;
  std::vector<std::string> args(argv, argv + argc);
  mcp::ConsoleEnvironment environment;
  try {
    // A closed output ends the session through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    mcp::install_console_log(mcp::colour_wanted(std::getenv("NO_COLOR")), STDERR_FILENO);
    environment = mcp::console_environment();
  } catch (const std::exception& e) {
    finish(kSetUpFailed, std::string("Failed to set up vorma_mcp: ") + e.what());
  }
  try {
    auto served = mcp::run_stdio_server(args, environment, {});
    if (!served) finish(1, "Error: " + served.error().message);
  } catch (const std::exception& e) {
    finish(1, std::string("Error: ") + e.what());
  }
  finish(0);
}
