/*
 * Fills a buffer from getrandom, looping until every byte is written or a call fails; an empty
 * span succeeds without a call.
 */
#include "vorma-core/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vorma {

Status fill_random_bytes(std::span<std::uint8_t> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    // A call may return fewer bytes than asked, so the next one continues at the offset.
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // On failure the buffer may be partly filled, so callers must not use it.
    return fail(n < 0 ? std::string(std::strerror(errno))
                      : std::string("the random generator gave nothing"));
  }
  return {};
}

} // namespace vorma
