// The console program's session: which library it serves (the folder of its
// database path), which surface, and one MCP server over its standard input
// and output until the input ends.
//
//   auto environment = console_environment();
//   Status served = run_stdio_server(args, environment, {0, 1, 2});
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/mcp_bridge/wire/bridge_wire.h"
#include "vorma-core/error.h"

namespace vorma::app::mcp_server {

inline constexpr std::string_view kStartLine = "[vorma-mcp] Server started, listening on stdio";

// What the program reads of its environment.
struct ConsoleEnvironment {
  // VORMA_DB_PATH when it is set and valid UTF-8.
  std::optional<std::string> db_path_variable;
  // The application's data directory, when the user has a data folder.
  std::optional<std::filesystem::path> data_dir;
};

ConsoleEnvironment console_environment();

// The argument after the first `--db` (whatever it is), else VORMA_DB_PATH,
// else "vorma.sqlite" in the data directory ("." without one). `args` holds
// the program's path first.
std::filesystem::path resolve_db_path(std::span<const std::string> args,
                                      const ConsoleEnvironment& environment);

struct ConsoleSession {
  // The folder that holds the database; none when the path names no folder.
  std::optional<std::filesystem::path> library_folder;
  mcp_bridge::Mode mode;
  // Set before the client introduces itself, so its own name never replaces it.
  std::optional<mcp_bridge::McpClient> preset_client;
};

// `--remote` (with a library folder) serves the remote surface with writes
// under the name "An app"; else `--read-only` the library surface; else the
// owner's. Arguments match whole and exactly.
ConsoleSession choose_console_session(std::span<const std::string> args,
                                      const std::filesystem::path& db_path);

struct StdioFds {
  int input = 0;
  int output = 1;
  int error = 2;
};

// Writes the start line to `fds.error`, then serves until the input ends or
// the output closes. The error says why the handshake failed.
Status run_stdio_server(std::span<const std::string> args, const ConsoleEnvironment& environment,
                        StdioFds fds);

} // namespace vorma::app::mcp_server
