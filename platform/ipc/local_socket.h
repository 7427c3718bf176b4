// The program's Unix domain sockets: kept in the user's private runtime folder
// ("<runtime>/vorma", 0700), named after the library folder they serve, bound
// with mode 0600, and each peer known by the kernel's credentials of the
// process that connected.
//
//   VORMA_ASSIGN_OR_RETURN(auto path, private_socket_path(folder_socket_name("vorma-x-", dir)));
//   VORMA_TRY(remove_stale_socket(path));        // only under the lock that owns the path
//   VORMA_ASSIGN_OR_RETURN(OwnedFd listening, listen_private_socket(path));
//   if (peer_credentials(accepted.get())->uid != ::geteuid()) refuse(accepted);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-core/owned_fd.h"

namespace vorma::ipc {

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

// `prefix` and the 64-bit FNV-1a hash of the folder's real path as 16
// lowercase hex digits (the path as given when it cannot be resolved), so
// every spelling of one folder gives one name.
std::string folder_socket_name(std::string_view prefix, const std::filesystem::path& folder);

// "<runtime>/vorma/<name>", the folder made 0700 when missing; an error when
// no runtime folder, or no private one, can be had.
Result<std::filesystem::path> private_socket_path(std::string_view name);

// Removes a socket file at `socket`; anything else there is left alone (the
// bind that follows reports it). Only the holder of the lock that owns the
// path may call it: a socket found then was left by an owner that ended.
Status remove_stale_socket(const std::filesystem::path& socket);

// A stream socket bound at `socket` with mode 0600 and listening
// (close-on-exec). The error is the system's reason alone.
Result<OwnedFd> listen_private_socket(const std::filesystem::path& socket);

// A blocking, close-on-exec stream socket connected to `socket`; nothing when
// nobody listens there (no socket file, or a socket left by an owner that ended).
Result<std::optional<OwnedFd>> connect_local_socket(const std::filesystem::path& socket);

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
};

// Who is at the other end of a connected Unix socket, as the kernel recorded
// it when the peer connected.
Result<PeerCredentials> peer_credentials(int fd);

} // namespace vorma::ipc
