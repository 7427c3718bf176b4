/*
 * Turns a folder into a socket name, a name into a path in the private runtime folder, and a path
 * into a listening or connected stream socket. A server clears a leftover file while it holds the
 * path's lock, then listens; a client that derives the same path connects to it. Both sides build
 * the address through one helper, so they share its length limit. Failures carry the system's text
 * for errno, while an absent listener comes back as an empty optional.
 */
#include "platform/ipc/local_socket.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "platform/paths/paths.h"

namespace vorma::ipc {

namespace {
constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::string errno_text(int code) { return std::system_category().message(code); }

// Links resolved and dots removed; a folder that cannot be resolved (missing,
// say) counts as given.
std::string canonical_bytes(const std::filesystem::path& folder) {
  // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(folder.c_str(), nullptr), &::free);
  if (resolved) return resolved.get();
  return folder.string();
}

Result<sockaddr_un> socket_address(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The bytes and their terminating zero must both fit: with Linux's 108-byte sun_path, 107 bytes
  // pass and 108 are refused.
  if (socket.native().size() >= sizeof(address.sun_path))
    return fail("the socket's path is too long: {}", socket.string());
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
  return address;
}

} // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const char byte : bytes) {
    // char may be signed; going through unsigned char keeps byte 0xff as 255 instead of extending
    // its sign across the upper bits of the hash.
    hash ^= static_cast<unsigned char>(byte);
    hash *= kFnvPrime;
  }
  return hash;
}

std::string folder_socket_name(std::string_view prefix, const std::filesystem::path& folder) {
  // Zero padding keeps the suffix at a fixed length: a hash of 0x2a becomes 000000000000002a.
  return fmt::format("{}{:016x}", prefix, fnv1a_64(canonical_bytes(folder)));
}

Result<std::filesystem::path> private_socket_path(std::string_view name) {
  VORMA_ASSIGN_OR_RETURN(const std::filesystem::path runtime, paths::runtime_dir());
  const std::filesystem::path folder = runtime / "vorma";
  VORMA_TRY(paths::ensure_private_folder(folder));
  return folder / name;
}

Status remove_stale_socket(const std::filesystem::path& socket) {
  struct stat info {};
  // lstat looks at the entry itself, so a link that points to a socket is not taken for one and
  // stays.
  if (::lstat(socket.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail("inspect {}: {}", socket.string(), errno_text(errno));
  }
  if (!S_ISSOCK(info.st_mode)) return {};
  // ENOENT here means the file went away between the two calls, which is the wanted result.
  if (::unlink(socket.c_str()) != 0 && errno != ENOENT)
    return fail("remove stale {}: {}", socket.string(), errno_text(errno));
  return {};
}

Result<OwnedFd> listen_private_socket(const std::filesystem::path& socket) {
  VORMA_ASSIGN_OR_RETURN(const sockaddr_un address, socket_address(socket));
  OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail("{}", errno_text(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    return fail("{}", errno_text(errno));
  // The folder is the user's own 0700 one; the socket is kept to the user too.
  if (::chmod(socket.c_str(), 0600) != 0) return fail("chmod: {}", errno_text(errno));
  if (::listen(fd.get(), SOMAXCONN) != 0) return fail("{}", errno_text(errno));
  return fd;
}

Result<std::optional<OwnedFd>> connect_local_socket(const std::filesystem::path& socket) {
  VORMA_ASSIGN_OR_RETURN(const sockaddr_un address, socket_address(socket));
  OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail("Cannot open a socket: {}", errno_text(errno));
  int connected;
  do {
    connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return std::optional<OwnedFd>();
    return fail("Cannot connect to {}: {}", socket.string(), errno_text(errno));
  }
  return std::optional<OwnedFd>(std::move(fd));
}

Result<PeerCredentials> peer_credentials(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return fail("peer unknown: {}", errno_text(errno));
  return PeerCredentials{credentials.pid, credentials.uid};
}

} // namespace vorma::ipc
