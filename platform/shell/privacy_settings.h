// The desktop settings program's page for microphone privacy, where the
// desktop has one: GNOME Settings' Privacy > Microphone page, else its Sound
// page. GNOME Settings lists each of its pages as a desktop entry of its own
// ("gnome-microphone-panel.desktop", opened by `gnome-control-center
// microphone`) that also names the desktops it belongs to; a page counts only
// when its entry is installed, belongs to the current desktop and the program
// is on PATH. Elsewhere (KDE, Xfce, a session without a desktop) there is none.
//
//   auto command = privacy_settings_command(desktop_session_from_environment());
//   if (command) VORMA_TRY(process::spawn_detached(*command));
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/spawn.h"

namespace vorma::shell {

// Why no page opens where none is found (callers name what was asked for).
inline constexpr std::string_view kNoPrivacySettings = "this desktop has no privacy settings page";

// What decides which page there is.
struct DesktopSession {
  std::string path_list;                        // $PATH
  std::vector<std::filesystem::path> data_dirs; // $XDG_DATA_HOME, then $XDG_DATA_DIRS
  std::vector<std::string> desktops;            // $XDG_CURRENT_DESKTOP, split at ':'
};

// This process's session, with the XDG defaults for unset variables.
DesktopSession desktop_session_from_environment();

// The argument vector that opens the page (the program as found on PATH), or
// none where the desktop has no such page.
std::optional<process::Command> privacy_settings_command(const DesktopSession& session);

} // namespace vorma::shell
