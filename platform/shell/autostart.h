// Starting the program when the user logs in: an XDG autostart entry,
// `$XDG_CONFIG_HOME/autostart/<application id>.desktop` (the id alone when it
// already ends in ".desktop"), that runs the executable of the process that
// wrote it. An entry left under the id with ".desktop" added twice is moved
// to that name at the next call.
//
//   auto login = vorma::shell::xdg_launch_at_login("app.vorma.desktop", "vorma");
//   if (auto on = login->enable(); !on) warn(on.error().message);
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::shell {

class LaunchAtLogin {
public:
  virtual ~LaunchAtLogin() = default;
  // Whether an entry is in place.
  virtual Result<bool> is_enabled() = 0;
  // Writes the entry for the executable that runs now, replacing any earlier one.
  virtual Status enable() = 0;
  // Removes the entry; succeeds when there is none.
  virtual Status disable() = 0;
};

struct XdgAutostartOptions {
  std::string app_identifier; // the entry's file name, with or without ".desktop"
  std::string name;           // the entry's Name
  // The configuration folder, asked at each call; by default $XDG_CONFIG_HOME,
  // else ~/.config.
  std::function<std::optional<std::filesystem::path>()> config_home;
  // The program to start; by default the running executable (/proc/self/exe).
  std::function<Result<std::filesystem::path>()> executable;
};

// The entry's file name for `app_identifier`: "app.vorma.desktop" for both
// "app.vorma" and "app.vorma.desktop".
std::string autostart_file_name(std::string_view app_identifier);

std::shared_ptr<LaunchAtLogin> xdg_launch_at_login(XdgAutostartOptions options);
std::shared_ptr<LaunchAtLogin> xdg_launch_at_login(std::string app_identifier, std::string name);

// One argument of a desktop entry's Exec value, as written in the file: in
// double quotes with `"`, `` ` ``, `$` and `\` escaped, `%` doubled (it starts
// field codes), and then the string escapes of the file format applied, so
// that a backslash in the path reads as four.
std::string desktop_exec_argument(std::string_view argument);

// The whole entry that starts `executable`.
std::string autostart_entry_text(const std::filesystem::path& executable, std::string_view name);

} // namespace vorma::shell
