/*
 * Finds the application's folder below the user's data home, and makes private folders by climbing
 * to the nearest existing parent and creating downwards from there.
 */
#include "app/frame/data_dir.h"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "platform/paths/paths.h"

namespace vorma::app {

std::optional<std::filesystem::path> app_data_dir() {
  auto data = paths::data_home();
  if (!data) return std::nullopt;
  return *data / "vorma";
}

Status create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  const std::filesystem::path parent = folder.parent_path();
  // The two checks end the climb: a relative path runs out of parents, and the root is its own
  // parent.
  if (!parent.empty() && parent != folder) VORMA_TRY(create_private_folder(parent));
  // The umask can only remove bits from 0700, so group and others get no access.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("{}", std::error_code(errno, std::system_category()).message());
  // Another process may have made it meanwhile; a file in its place is no folder.
  if (!std::filesystem::is_directory(folder, ec))
    return fail("{}", std::make_error_code(std::errc::not_a_directory).message());
  return {};
}

std::string remote_mcp_service_name() { return "vorma-production-remote-mcp"; }

} // namespace vorma::app
