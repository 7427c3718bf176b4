#include "platform/shell/privacy_settings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/paths/paths.h"

namespace vorma::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSettingsProgram = "gnome-control-center";
// In the order they are tried: the privacy page first.
constexpr std::string_view kPanels[] = {"microphone", "sound"};

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const auto end = text.find(separator);
    const auto part = text.substr(0, end);
    if (!part.empty()) parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The values of `key` in the entry's [Desktop Entry] group, split at ';'.
std::optional<std::vector<std::string>> entry_list(const fs::path& entry, std::string_view key) {
  std::ifstream in(entry);
  std::string line;
  bool in_group = false;
  const std::string prefix = std::string(key) + "=";
  while (std::getline(in, line)) {
    if (line.starts_with('[')) {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (in_group && line.starts_with(prefix))
      return split(std::string_view(line).substr(prefix.size()), ';');
  }
  return std::nullopt;
}

bool shares_one(const std::vector<std::string>& listed, const std::vector<std::string>& desktops) {
  return std::ranges::any_of(desktops, [&](const std::string& desktop) {
    return std::ranges::find(listed, desktop) != listed.end();
  });
}

// Whether the first entry of the panel found on the data dirs (as the desktop
// itself looks them up) belongs to the current desktop.
bool panel_shown(const DesktopSession& session, std::string_view panel) {
  const std::string name = "gnome-" + std::string(panel) + "-panel.desktop";
  for (const fs::path& dir : session.data_dirs) {
    const fs::path entry = dir / "applications" / name;
    std::error_code error;
    if (!fs::is_regular_file(entry, error)) continue;
    if (const auto only = entry_list(entry, "OnlyShowIn");
        only && !shares_one(*only, session.desktops))
      return false;
    if (const auto not_in = entry_list(entry, "NotShowIn");
        not_in && shares_one(*not_in, session.desktops))
      return false;
    return true;
  }
  return false;
}

} // namespace

DesktopSession desktop_session_from_environment() {
  DesktopSession session;
  session.path_list = env_text("PATH");
  if (auto home = paths::data_home()) session.data_dirs.push_back(*home);
  std::string dirs = env_text("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
  for (auto& dir : split(dirs, ':'))
    session.data_dirs.emplace_back(std::move(dir));
  session.desktops = split(env_text("XDG_CURRENT_DESKTOP"), ':');
  return session;
}

std::optional<process::Command> privacy_settings_command(const DesktopSession& session) {
  const auto program = process::find_on_path(std::string(kSettingsProgram), session.path_list);
  if (!program) return std::nullopt;
  for (const std::string_view panel : kPanels) {
    if (!panel_shown(session, panel)) continue;
    return process::Command{.program = *program,
                            .args = {std::string(panel)},
                            .stdin_mode = process::Stdio::Null,
                            .stdout_mode = process::Stdio::Null,
                            .stderr_mode = process::Stdio::Null};
  }
  return std::nullopt;
}

} // namespace vorma::shell
