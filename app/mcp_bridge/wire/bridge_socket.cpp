#include "app/mcp_bridge/wire/bridge_socket.h"

#include <stdlib.h>

#include <memory>

#include <fmt/core.h>

#include "platform/paths/paths.h"

namespace vorma::app::mcp_bridge {

namespace {
constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Links resolved and dots removed, so that every spelling of one folder gives
// one name; a folder that cannot be resolved (missing, say) counts as given.
std::string canonical_bytes(const std::filesystem::path& folder) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(folder.c_str(), nullptr), &::free);
  if (resolved) return resolved.get();
  return folder.string();
}
} // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= kFnvPrime;
  }
  return hash;
}

std::string bridge_socket_name(const std::filesystem::path& library_folder) {
  return fmt::format("vorma-mcp-bridge-{:016x}", fnv1a_64(canonical_bytes(library_folder)));
}

Result<std::filesystem::path> bridge_socket_path(const std::filesystem::path& library_folder) {
  auto runtime = paths::runtime_dir();
  if (!runtime)
    return fail("No private runtime folder for the MCP bridge: {}", runtime.error().message);
  const std::filesystem::path folder = *runtime / "vorma";
  if (auto made = paths::ensure_private_folder(folder); !made)
    return fail("No private folder for the MCP bridge: {}", made.error().message);
  return folder / bridge_socket_name(library_folder);
}

} // namespace vorma::app::mcp_bridge
