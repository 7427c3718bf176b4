#include "app/mcp_bridge/host/socket_claim.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/ipc/local_socket.h"

namespace vorma::app::mcp_bridge {

Result<SocketClaim> SocketClaim::take(const std::filesystem::path& socket) {
  // The socket's own folder, kept to the user.
  if (const auto folder = socket.parent_path();
      !folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("create {}: {}", folder.string(), std::strerror(errno));
  VORMA_ASSIGN_OR_RETURN(std::optional<ipc::FileLock> lock,
                         ipc::FileLock::try_take(socket.string() + ".lock"));
  if (!lock) return fail("another vorma already serves this library");
  return SocketClaim(socket, std::move(*lock));
}

Status SocketClaim::remove_stale_socket() const { return ipc::remove_stale_socket(socket_); }

} // namespace vorma::app::mcp_bridge
