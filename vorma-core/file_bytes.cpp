/*
 * Moves whole files through raw descriptors and turns errno into an Error holding the system's
 * text alone.
 */
#include "vorma-core/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "vorma-core/fd_io.h"

namespace vorma {
namespace {

std::unexpected<Error> system_reason(int error) {
  return fail(std::error_code(error, std::system_category()).message());
}

} // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_reason(errno);
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    // Reads until end of file instead of asking for the size first.
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return system_reason(error);
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return system_reason(errno);
  const bool written = write_all(fd, bytes);
  const int error = errno;
  // close can report a late write error, so its failure counts too, but a failed write came first
  // and its saved error is the one returned.
  if (::close(fd) != 0 && written) return system_reason(errno);
  if (!written) return system_reason(error);
  return {};
}

} // namespace vorma
