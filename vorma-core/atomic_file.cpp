#include "vorma-core/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "vorma-core/fd_io.h"

namespace vorma {

namespace {

// ".vorma-<pid>-<n>.tmp". Its length does not grow with the target's, so a
// target whose name has the system's full 255 bytes can still be replaced.
constexpr std::string_view kTemporaryPrefix = ".vorma-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// A write in progress touches its file as it goes; one untouched this long has
// stopped. The process id alone cannot say so: on a shared folder the writer
// may be another computer's, whose ids mean nothing here.
constexpr std::chrono::minutes kAbandonedAfter{10};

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

// Hidden, and the pid tells a leftover of a killed process from a write still
// in progress.
std::filesystem::path temporary_for(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() / (std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + std::string(kTemporarySuffix));
}

std::optional<unsigned long> parse_digits(std::string_view text) {
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The process id of "<pid>-<n>", or nothing when `tail` is anything else.
std::optional<pid_t> owner_of_tail(std::string_view tail) {
  const auto dash = tail.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid = parse_digits(tail.substr(0, dash));
  if (!pid || !parse_digits(tail.substr(dash + 1)) || *pid == 0) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// The writing process's id of a temporary file's name, or nothing for any other name.
// Only the form this writer makes counts: a user's file of any other name is theirs.
std::optional<pid_t> temporary_owner(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return std::nullopt;
  return owner_of_tail(name.substr(kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() -
                                                                kTemporarySuffix.size()));
}

bool process_running(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// A regular file itself (a link of a temporary's name is not ours to remove)
// whose last write is older than `cutoff`.
bool untouched_file_since(const std::filesystem::path& path,
                          std::chrono::system_clock::time_point cutoff) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  return written < cutoff;
}

using SystemError = std::function<Status(int code)>;

Status replace(const std::filesystem::path& target, const std::function<Status(int)>& fill,
               unsigned mode, const std::function<Status()>& before_replace,
               const SystemError& system_error) {
  // A name can be taken already: a leftover of an earlier process that had
  // this process's id, which the clean-up takes for a write still running.
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = temporary_for(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return system_error(errno);
  auto dropped = [&](Status failure) {
    ::unlink(temp.c_str());
    return failure;
  };

  if (auto filled = fill(fd); !filled) {
    ::close(fd);
    return dropped(std::move(filled));
  }
  if (retry_eintr([fd] { return ::fsync(fd); }) != 0) {
    const int code = errno;
    ::close(fd);
    return dropped(system_error(code));
  }
  if (::close(fd) != 0 && errno != EINTR) return dropped(system_error(errno));
  if (before_replace) {
    if (auto ready = before_replace(); !ready) return dropped(std::move(ready));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return dropped(system_error(errno));
  fsync_folder(target.parent_path());
  return {};
}

} // namespace

Status write_file_atomically(const std::filesystem::path& target, std::string_view data,
                             const std::function<Status()>& before_replace) {
  const SystemError system_error = [&](int code) -> Status {
    return fail("write {}: {}", target.string(), std::strerror(code));
  };
  return replace(
      target,
      [&](int fd) -> Status {
        if (!write_all(fd, data)) return system_error(errno);
        return {};
      },
      0600, before_replace, system_error);
}

Status replace_file_atomically(const std::filesystem::path& target,
                               const std::function<Status(int fd)>& fill, unsigned mode) {
  return replace(target, fill, mode, {},
                 [](int code) -> Status { return fail("{}", std::strerror(code)); });
}

bool is_replace_temporary(std::string_view name) { return temporary_owner(name).has_value(); }

void remove_abandoned_temporaries(const std::filesystem::path& folder) {
  const auto cutoff = std::chrono::system_clock::now() - kAbandonedAfter;
  std::error_code ec;
  std::filesystem::directory_iterator listing(folder, ec);
  for (auto end = std::filesystem::directory_iterator(); !ec && listing != end;
       listing.increment(ec)) {
    const auto owner = temporary_owner(listing->path().filename().native());
    if (!owner || *owner == ::getpid() || process_running(*owner)) continue;
    if (!untouched_file_since(listing->path(), cutoff)) continue;
    std::error_code entry_ec;
    std::filesystem::remove(listing->path(), entry_ec);
  }
}

} // namespace vorma
