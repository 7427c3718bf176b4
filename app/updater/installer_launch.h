// Starting a verified installer on this platform. The installer is a program
// of its own (an ELF executable or a script with a "#!" line), written 0700
// into a fresh private folder and started detached, so it outlives this
// process, with an argument vector (never a shell string):
//
//   <installer> --passive --update --relaunch -- <this program's arguments>
//
// "--passive": install with progress shown and no questions asked; "--update":
// an update over the installed program; "--relaunch": start the program again
// once done, with the arguments after "--" exactly as this run had them.
//
//   auto file = write_installer(std::filesystem::temp_directory_path(), "1.19.0", bytes);
//   auto started = detached_installer_launcher()({*file, installer_arguments(args)});
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::updater {

// Success when `bytes` start like a program this platform runs; else
// "invalid updater binary format".
Status recognise_installer(std::string_view bytes);

// Writes `bytes` as "<app>-<version>-installer" (mode 0700) into a new folder
// "<app>-<version>-updater-XXXXXX" (mode 0700) under `temp_root`, and answers
// the file's path. Errors carry the file system's text.
Result<std::filesystem::path> write_installer(const std::filesystem::path& temp_root,
                                              std::string_view version, std::string_view bytes);

// The installer's arguments for the passive update that relaunches the program.
std::vector<std::string> installer_arguments(const std::vector<std::string>& program_args);

struct InstallerLaunch {
  std::filesystem::path file;
  std::vector<std::string> args; // without the file itself
};

// Starts an installer; success once it runs.
using InstallerLauncher = std::function<Status(const InstallerLaunch&)>;

// The real launcher: a detached process in a session of its own, its standard
// streams on /dev/null, outside every job so that it survives this process.
InstallerLauncher detached_installer_launcher();

} // namespace vorma::app::updater
