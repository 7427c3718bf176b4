// Where the application that owns a library answers its MCP bridge: a Unix
// socket "<runtime>/vorma/vorma-mcp-bridge-<16 hex>", the digits the 64-bit
// FNV-1a hash of the library folder's real path (the path as given when it
// cannot be resolved), so every program started for one library finds the
// one application that owns it.
//
//   auto socket = bridge_socket_path(data_dir);   // /run/user/1000/vorma/vorma-mcp-bridge-…
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/ipc/local_socket.h"
#include "vorma-core/error.h"

namespace vorma::app::mcp_bridge {

using ipc::fnv1a_64;

// "vorma-mcp-bridge-" and the folder's hash as 16 lowercase hex digits.
std::string bridge_socket_name(const std::filesystem::path& library_folder);

// The socket's full path inside the user's private runtime folder (made 0700
// when missing), or an error when no such folder can be had safely.
Result<std::filesystem::path> bridge_socket_path(const std::filesystem::path& library_folder);

} // namespace vorma::app::mcp_bridge
