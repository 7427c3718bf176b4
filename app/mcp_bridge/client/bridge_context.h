// The per-session state of the MCP bridge client: where the library is, who
// the outside client is (set once), the application's last boot identifier,
// the surface snapshot and the session's mode. Shared by the session's
// request handlers and its surface follow; every member is safe to use from
// several threads.
//
//   auto context = std::make_shared<BridgeContext>(db_path.parent_path(), Mode::library(),
//                                                  list_surface(Mode::library()));
//   context->offer_client({"Claude", "1.0"});   // the first offer stays
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "app/mcp_bridge/wire/bridge_wire.h"

namespace vorma::app::mcp_bridge {

class BridgeContext {
public:
  // `library_folder` absent: the session has no bridge. `initial_surface` is
  // the listing the creating program built for `mode`, with no boot id.
  BridgeContext(std::optional<std::filesystem::path> library_folder, Mode mode,
                Surface initial_surface);

  const std::optional<std::filesystem::path>& library_folder() const { return library_folder_; }
  const Mode& mode() const { return mode_; }

  // Write-once: later offers are ignored.
  void offer_client(McpClient client);
  std::optional<McpClient> client() const;

  std::optional<std::string> last_boot_id() const;
  void record_boot_id(std::string boot_id);

  Stamped<Surface> surface_snapshot() const;

  // Replaces the snapshot and says which lists differ from the old one; the
  // comparison and the swap happen under one lock.
  struct SurfaceChanges {
    bool tools = false;
    bool prompts = false;
  };
  SurfaceChanges replace_surface(Stamped<Surface> fresh);

private:
  const std::optional<std::filesystem::path> library_folder_;
  const Mode mode_;
  mutable std::mutex client_mutex_;
  std::optional<McpClient> client_;
  mutable std::mutex boot_mutex_;
  std::optional<std::string> last_boot_id_;
  mutable std::mutex surface_mutex_;
  Stamped<Surface> surface_;
};

} // namespace vorma::app::mcp_bridge
