/*
 * Turns installer bytes into a running program: a check of the leading bytes, a write into a fresh
 * private folder, the argument list, and a detached start. The functions share no state; the
 * caller passes the path from `write_installer` and the list from `installer_arguments` to the
 * launcher.
 */
#include "app/updater/installer_launch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/updater/build_settings.h"
#include "platform/process/spawn.h"
#include "vorma-core/fd_io.h"

namespace vorma::app::updater {

namespace fs = std::filesystem;

// Looks at the first four or two bytes and nothing more, so shorter or empty input is refused and
// a damaged program with a good start passes.
Status recognise_installer(std::string_view bytes) {
  if (bytes.starts_with("\x7f"
                        "ELF") ||
      bytes.starts_with("#!"))
    return {};
  return fail("invalid updater binary format");
}

Result<fs::path> write_installer(const fs::path& temp_root, std::string_view version,
                                 std::string_view bytes) {
  const std::string stem = fmt::format("{}-{}", kUpdaterAppName, version);
  // mkdtemp makes the folder 0700 under a name nobody else can have taken.
  std::string folder = (temp_root / (stem + "-updater-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so `folder` must be writable and holds the real name from
  // here on.
  if (::mkdtemp(folder.data()) == nullptr)
    return fail("Failed to create the installer folder {}: {}", folder, std::strerror(errno));

  const fs::path file = fs::path(folder) / (stem + "-installer");
  // O_EXCL and O_NOFOLLOW refuse a file or link already there, and O_CLOEXEC keeps a program
  // started meanwhile from inheriting the write descriptor.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) return fail("Failed to create {}: {}", file.string(), std::strerror(errno));
  bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  // Saved at once, since close and the removal below can overwrite errno.
  int saved = errno;
  // A descriptor still open for writing would make the exec fail.
  if (::close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written) {
    // The error_code form doesn't throw, so a failed removal can't hide the write error.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return fail("Failed to write {}: {}", file.string(), std::strerror(saved));
  }
  return file;
}

std::vector<std::string> installer_arguments(const std::vector<std::string>& program_args) {
  std::vector<std::string> args{"--passive", "--update", "--relaunch", "--"};
  args.insert(args.end(), program_args.begin(), program_args.end());
  return args;
}

InstallerLauncher detached_installer_launcher() {
  return [](const InstallerLaunch& launch) -> Status {
    VORMA_TRY(process::spawn_detached({.program = launch.file.string(),
                                       .args = launch.args,
                                       .stdin_mode = process::Stdio::Null,
                                       .stdout_mode = process::Stdio::Null,
                                       .stderr_mode = process::Stdio::Null}));
    return {};
  };
}

} // namespace vorma::app::updater
