/*
 * Turns the command line and the environment into one MCP session and runs it over three file
 * descriptors. The database path is settled first, because its folder decides whether the session
 * has a library, and `--remote` counts only when it has one. Only that folder travels on; the
 * database file is not opened here. The chosen mode then fixes both the bridge context and the
 * listing it starts with.
 */
#include "app/mcp_server/handler/stdio_session.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/mcp_server/catalogue/surface_listing.h"
#include "app/mcp_server/handler/server_handler.h"
#include "app/mcp_server/protocol/jsonrpc.h"
#include "platform/paths/paths.h"
#include "vorma-core/fd_io.h"
#include "vorma-core/utf8.h"

namespace vorma::app::mcp_server {
namespace {

using mcp_bridge::Mode;

bool has_argument(std::span<const std::string> args, std::string_view wanted) {
  return std::ranges::find(args, wanted) != args.end();
}

// The folder that holds the database: none for an empty path or a bare root;
// the current folder for a bare file name.
std::optional<std::filesystem::path> folder_of(const std::filesystem::path& db_path) {
  if (!db_path.has_relative_path()) return std::nullopt;
  std::filesystem::path folder = db_path.parent_path();
  if (folder.empty()) return std::filesystem::path(".");
  return folder;
}

} // namespace

ConsoleEnvironment console_environment() {
  ConsoleEnvironment environment;
  if (const char* value = std::getenv("VORMA_DB_PATH"); value != nullptr && is_valid_utf8(value))
    environment.db_path_variable = value;
  if (auto data = paths::data_home()) environment.data_dir = *data / "vorma";
  return environment;
}

std::filesystem::path resolve_db_path(std::span<const std::string> args,
                                      const ConsoleEnvironment& environment) {
  const auto db = std::ranges::find(args, std::string_view("--db"));
  // A trailing `--db` has no value and falls through to the variable. The value is not inspected:
  // `--db --read-only` gives the path "--read-only", and the same word still counts as a flag in
  // choose_console_session.
  if (db != args.end() && std::next(db) != args.end()) return *std::next(db);
  if (environment.db_path_variable) return *environment.db_path_variable;
  return environment.data_dir.value_or(".") / "vorma.sqlite";
}

ConsoleSession choose_console_session(std::span<const std::string> args,
                                      const std::filesystem::path& db_path) {
  ConsoleSession session{
      .library_folder = folder_of(db_path), .mode = Mode::owner(), .preset_client = std::nullopt};
  // With a folder, `--remote` wins over `--read-only` in either order. Without one it is passed
  // over and `--read-only` alone decides.
  if (session.library_folder && has_argument(args, "--remote")) {
    session.mode = Mode::remote(true);
    session.preset_client = mcp_bridge::McpClient{"An app", std::nullopt};
  } else if (has_argument(args, "--read-only")) {
    session.mode = Mode::library();
  }
  return session;
}

Status run_stdio_server(std::span<const std::string> args, const ConsoleEnvironment& environment,
                        StdioFds fds) {
  const ConsoleSession session = choose_console_session(args, resolve_db_path(args, environment));
  auto context = std::make_shared<mcp_bridge::BridgeContext>(session.library_folder, session.mode,
                                                             list_surface(session.mode));
  // Has to happen while `context` is still held here, since the next statement moves it into the
  // handler.
  if (session.preset_client) context->offer_client(*session.preset_client);
  auto handler = std::make_shared<McpServerHandler>(std::move(context));
  (void)write_all(fds.error, std::string(kStartLine) + "\n");
  // Blocks for the whole session. The output carries the protocol's lines, so the start line goes
  // to the error stream.
  return serve_jsonrpc(fd_line_source(fds.input), fd_line_sink(fds.output), std::move(handler));
}

} // namespace vorma::app::mcp_server
