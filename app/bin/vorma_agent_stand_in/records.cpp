/*
 * Claims one numbered folder per start and puts named files into it; without a claimed folder,
 * both write and append do nothing. Files are opened and closed on each call, so no descriptor or
 * buffer outlives it.
 */
#include "records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vorma::stand_in {

namespace {

void write_to(const std::filesystem::path& path, std::string_view text, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (fd < 0) return;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

} // namespace

Records Records::open(const std::optional<std::filesystem::path>& folder) {
  Records records;
  if (!folder) return records;
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  // mkdir is the claim: two starts at once never share a folder.
  for (int n = 1; n < 100000; ++n) {
    const auto run = *folder / ("run-" + std::to_string(n));
    if (::mkdir(run.c_str(), 0755) == 0) {
      records.run_ = run;
      break;
    }
    // Only a taken number moves on to the next, as when run-1 exists and run-2 is tried; other
    // errors end the search with no folder set.
    if (errno != EEXIST) break;
  }
  return records;
}

void Records::write(std::string_view name, std::string_view text) const {
  if (run_) write_to(*run_ / name, text, O_TRUNC);
}

void Records::append(std::string_view name, std::string_view text) const {
  if (run_) write_to(*run_ / name, text, O_APPEND);
}

} // namespace vorma::stand_in
