/*
 * Resolves the user's base folders from the environment, and makes or checks private ones. The
 * three home lookups share one rule: an absolute variable, else a folder under HOME, else nothing.
 * The runtime folder tries its variable, then the session folder, then a folder under /tmp that it
 * makes itself. A single check decides what counts as private, for new and existing folders alike.
 */
#include "platform/paths/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vorma::paths {

namespace {
// The XDG rules ignore relative values: only absolute paths count.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset.
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> xdg(const char* name, const char* fallback_under_home) {
  if (auto path = absolute_env(name)) return path;
  if (auto home = absolute_env("HOME")) return *home / fallback_under_home;
  return std::nullopt;
}

std::string errno_text(int code) { return std::system_category().message(code); }

// A real folder, not a link, of this user, with no access for anyone else.
Status check_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat keeps a link from passing as the folder it points to.
  if (::lstat(folder.c_str(), &info) != 0)
    return fail("cannot read the folder {}: {}", folder.string(), errno_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail("{} is not a folder", folder.string());
  if (info.st_uid != ::geteuid()) return fail("{} belongs to another user", folder.string());
  // The mask takes in the setuid, setgid and sticky bits, so 02700 is refused as well as 0701.
  if ((info.st_mode & 07777) != 0700)
    return fail("{} is open to other users (mode {:o})", folder.string(), info.st_mode & 07777);
  return {};
}
} // namespace

std::optional<std::filesystem::path> data_home() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> cache_home() { return xdg("XDG_CACHE_HOME", ".cache"); }
std::optional<std::filesystem::path> config_home() { return xdg("XDG_CONFIG_HOME", ".config"); }

Status ensure_private_folder(const std::filesystem::path& folder) {
  // EEXIST says only that something has this name; the check at the end finds out what it is.
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The umask may have taken bits away; a fresh folder of ours gets exactly 0700.
    if (::chmod(folder.c_str(), 0700) != 0)
      return fail("cannot restrict the folder {}: {}", folder.string(), errno_text(errno));
  } else if (errno != EEXIST) {
    return fail("cannot create the folder {}: {}", folder.string(), errno_text(errno));
  }
  return check_private_folder(folder);
}

Result<std::filesystem::path> runtime_dir() {
  if (auto path = absolute_env("XDG_RUNTIME_DIR")) return *path;
  const std::string uid = std::to_string(::geteuid());
  const std::filesystem::path session_folder = "/run/user/" + uid;
  // A failed check is no error here; it only moves the search on to the fallback.
  if (check_private_folder(session_folder)) return session_folder;
  const std::filesystem::path fallback = "/tmp/vorma-" + uid;
  // /tmp is shared, so whatever already has this name must pass the full check before it is used.
  VORMA_TRY(ensure_private_folder(fallback));
  return fallback;
}

} // namespace vorma::paths
