/*
 * Loops over write(2) until the text is used up, and opens files for appending.
 */
#include "vorma-core/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vorma {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write the next round sends just the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int open_for_append(const char* path) {
  return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

} // namespace vorma
