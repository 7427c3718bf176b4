#include "app/recording/capture_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "vorma-core/ascii.h"

namespace vorma::app::recording {

namespace fs = std::filesystem;

namespace {

// The /proc files read here are small; a cap keeps a strange one harmless.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
// The kernel keeps this many characters of a process name in `comm`.
constexpr std::size_t kCommLength = 15;

// Regular files only, opened without waiting: a sandbox controls what its
// root holds, and a pipe planted as its info file must not stall a read.
std::optional<std::string> read_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    text.emplace();
    char buffer[4096];
    while (text->size() < kMaxFileBytes) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text->append(buffer, static_cast<std::size_t>(got));
    }
    if (text->size() > kMaxFileBytes) text->resize(kMaxFileBytes);
  }
  ::close(fd);
  return text;
}

std::string_view base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the process entry runs `binary`. A sandbox numbers its processes
// itself, so the pid a stream reports may name another process here.
bool runs_binary(const fs::path& dir, const std::string& binary) {
  if (binary.empty()) return false;
  std::error_code ec;
  const auto exe = fs::read_symlink(dir / "exe", ec);
  if (!ec) {
    std::string_view name = base_name(exe.native());
    // An executable replaced while it runs (an update) keeps this suffix.
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.ends_with(kDeleted)) name.remove_suffix(kDeleted.size());
    return name == binary;
  }
  // Another user's process hides its executable; its name stays readable.
  if (auto comm = read_small_file(dir / "comm"); comm && !trim_ascii_space(*comm).empty()) {
    if (trim_ascii_space(*comm) == std::string_view(binary).substr(0, kCommLength)) return true;
  }
  if (auto cmdline = read_small_file(dir / "cmdline")) {
    const std::string_view argv0(cmdline->c_str()); // up to the first NUL
    if (!argv0.empty() && base_name(argv0) == binary) return true;
  }
  return false;
}

std::optional<uid_t> owner_of(const fs::path& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return std::nullopt;
  return info.st_uid;
}

// `name` of the [Application] group of the sandbox's info file.
std::optional<std::string> flatpak_app_id(const fs::path& dir) {
  const auto text = read_small_file(dir / "root" / ".flatpak-info");
  if (!text) return std::nullopt;
  bool in_application = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = trim_ascii_space(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.starts_with('[')) {
      in_application = line == "[Application]";
      continue;
    }
    if (!in_application) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trim_ascii_space(line.substr(0, equals)) != "name")
      continue;
    const auto value = trim_ascii_space(line.substr(equals + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

// The snap of a process: its cgroup is a scope named "snap.<name>.<app>-…".
std::optional<std::string> snap_name(const fs::path& dir) {
  const auto text = read_small_file(dir / "cgroup");
  if (!text) return std::nullopt;
  constexpr std::string_view kPrefix = "snap.";
  const std::string_view all = *text;
  for (auto at = all.find(kPrefix); at != std::string_view::npos; at = all.find(kPrefix, at + 1)) {
    if (at != 0 && all[at - 1] != '/' && all[at - 1] != ':') continue;
    const auto start = at + kPrefix.size();
    const auto dot = all.find_first_of(".\n/", start);
    if (dot == std::string_view::npos || all[dot] != '.' || dot == start) continue;
    return std::string(all.substr(start, dot - start));
  }
  return std::nullopt;
}

} // namespace

ProcessIdentifier::ProcessIdentifier() : ProcessIdentifier("/proc", ::getpid(), ::getuid()) {}

ProcessIdentifier::ProcessIdentifier(fs::path proc_root, pid_t own_pid, uid_t own_uid)
    : proc_root_(std::move(proc_root)), own_pid_(own_pid), own_uid_(own_uid) {}

std::optional<CaptureProcess>
ProcessIdentifier::operator()(const vorma::audio::ClientStream& stream) const {
  if (stream.corked || !stream.process_id || *stream.process_id <= 0) return std::nullopt;
  const std::int64_t pid = *stream.process_id;
  // Only this process: a child of ours that records is another program.
  if (pid == own_pid_) return std::nullopt;

  CaptureProcess process{pid, stream.binary, std::nullopt, {}};
  const fs::path dir = proc_root_ / std::to_string(pid);
  if (runs_binary(dir, stream.binary)) {
    const auto owner = owner_of(dir);
    if (!owner || *owner != own_uid_) return std::nullopt;
    process.package = flatpak_app_id(dir);
    if (!process.package) process.package = snap_name(dir);
  }
  // A pid that names another process here (a sandbox's own numbering) tells
  // nothing; the stream's binary alone names the app then.
  process.id = ascii_lower(process.package ? *process.package : stream.binary);
  if (process.id.empty()) return std::nullopt;
  return process;
}

} // namespace vorma::app::recording
