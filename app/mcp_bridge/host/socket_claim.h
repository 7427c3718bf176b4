// The first-instance flag of a bridge socket: an exclusive lock on
// "<socket>.lock", held for the life of the listener. Whoever holds it owns the
// socket path, so a socket file found there was left by an instance that
// ended without removing it (a crash, a kill) and may be removed.
//
//   VORMA_ASSIGN_OR_RETURN(auto claim, SocketClaim::take(socket_path));
//   VORMA_TRY(claim.remove_stale_socket());
//   bind(socket_path);
#pragma once

#include <filesystem>

#include "platform/ipc/file_lock.h"
#include "vorma-core/error.h"

namespace vorma::app::mcp_bridge {

class SocketClaim {
public:
  // The lock, the socket's folder made (0700) when missing; or an error
  // naming why it cannot be had ("another vorma already serves this
  // library" when another process holds it).
  static Result<SocketClaim> take(const std::filesystem::path& socket);

  // Removes a socket file at the path; anything else there is left alone and
  // the bind that follows reports it.
  Status remove_stale_socket() const;

private:
  SocketClaim(std::filesystem::path socket, ipc::FileLock lock)
      : socket_(std::move(socket)), lock_(std::move(lock)) {}

  std::filesystem::path socket_;
  ipc::FileLock lock_;
};

} // namespace vorma::app::mcp_bridge
