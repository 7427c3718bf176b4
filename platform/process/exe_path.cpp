#include "platform/process/exe_path.h"

#include <unistd.h>

#include <string>

#include "vorma-core/utf8.h"

namespace vorma::process {

std::optional<std::string> process_exe_path(pid_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[kMaxExePathBytes + 1];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  // A result that fills the buffer may be cut short: the path is too long.
  if (n <= 0 || static_cast<std::size_t>(n) > kMaxExePathBytes) return std::nullopt;
  return vorma::to_valid_utf8(std::string_view(buffer, static_cast<std::size_t>(n)));
}

} // namespace vorma::process
