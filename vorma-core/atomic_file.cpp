#include "vorma-core/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "vorma-core/fd_io.h"

namespace vorma {

namespace {
int retry_eintr(const std::function<int()>& call) {
  int rc;
  while ((rc = call()) != 0 && errno == EINTR) {
  }
  return rc;
}

void fsync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)retry_eintr([fd] { return ::fsync(fd); });
  ::close(fd);
}
} // namespace

Status write_file_atomically(const std::filesystem::path& target, std::string_view data,
                             const std::function<Status()>& before_replace) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path temp =
      target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                              std::to_string(::getpid()) + "-" + std::to_string(counter++));
  auto failed = [&](int code) {
    ::unlink(temp.c_str());
    return fail("write {}: {}", target.string(), std::strerror(code));
  };

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("write {}: {}", target.string(), std::strerror(errno));
  if (!write_all(fd, data) || retry_eintr([fd] { return ::fsync(fd); }) != 0) {
    const int code = errno;
    ::close(fd);
    return failed(code);
  }
  if (::close(fd) != 0 && errno != EINTR) return failed(errno);
  if (before_replace) {
    if (auto ready = before_replace(); !ready) {
      ::unlink(temp.c_str());
      return ready;
    }
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return failed(errno);
  fsync_folder(target.parent_path());
  return {};
}

} // namespace vorma
