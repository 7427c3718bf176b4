#include "platform/process/exe_path.h"

#include <unistd.h>

#include <string>

namespace vorma::process {

namespace {

// `bytes` with every byte that does not start a well-formed UTF-8 sequence
// replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t len = lead < 0x80                    ? 1
                      : lead >= 0xC2 && lead <= 0xDF ? 2
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                     : 0;
    bool ok = len > 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (ok && len == 3) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      ok = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
    }
    if (ok && len == 4) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      ok = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
    }
    if (ok) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

} // namespace

std::optional<std::string> process_exe_path(pid_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[kMaxExePathBytes + 1];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  // A result that fills the buffer may be cut short: the path is too long.
  if (n <= 0 || static_cast<std::size_t>(n) > kMaxExePathBytes) return std::nullopt;
  return valid_utf8(std::string_view(buffer, static_cast<std::size_t>(n)));
}

} // namespace vorma::process
