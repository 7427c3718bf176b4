// What the build fixes about updates: the manifest's endpoint, the minisign
// public key installers are signed with, and how the program was packaged.
// They are compiled in (CMake cache variables UPDATER_ENDPOINT, UPDATER_PUBKEY
// and VORMA_PACKAGING_KIND) and nothing at run time changes them.
//
//   const UpdaterBuildSettings& build = updater_build_settings();
//   if (build.endpoint.empty()) log::info(target, "no update endpoint in this build");
#pragma once

#include <string_view>

namespace vorma::app::updater {

struct UpdaterBuildSettings {
  std::string_view endpoint;       // empty: this build checks for no updates
  std::string_view public_key;     // Base64 text of the minisign `.pub` file; empty: none
  std::string_view packaging_kind; // "deb", "rpm", "appimage", … or "unknown"
};

const UpdaterBuildSettings& updater_build_settings();

// The program's name as installer files and folders are named after it.
inline constexpr std::string_view kUpdaterAppName = "vorma";

} // namespace vorma::app::updater
