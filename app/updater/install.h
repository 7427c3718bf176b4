// Installing the staged update on the way out of the program: the restart path
// and the exit path both call `install_staged_update`, which takes the record
// out of the slot, checks its installer's signature once more, writes the
// installer out and starts it; once it runs the process ends with 0 and the
// installer starts the program again. Without an installer in memory it
// returns `NoUpdate` and the caller goes on (relaunch or exit).
//
//   app.manage(std::make_shared<ProcessLifecycle>(actions, staged_update_installer(app, slot)));
//   InstallOutcome outcome = install_staged_update(*slot, false, deps);
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/frame/exit.h"
#include "app/updater/installer_launch.h"
#include "app/updater/staged_update.h"

namespace vorma::app::updater {

struct InstallDeps {
  std::filesystem::path temp_root; // where the installer's private folder is made
  InstallerLauncher launch;
  // Ends the process once the installer runs; the real form never returns.
  std::function<void(int code)> end_process;
};

// `allow_elevation` is only logged: the launch is the same either way. Answers
// `Installed` only when `end_process` returned after a started installer.
InstallOutcome install_staged_update(StagedUpdateSlot& slot, bool allow_elevation,
                                     const InstallDeps& deps);

// The installer over `slot` that the process lifecycle calls: the system's
// temporary folder, `launch` (the detached launcher unless a test hands in
// another) and the lifecycle's `end_process`.
std::shared_ptr<StagedUpdateInstaller>
staged_update_installer(AppHandle& app, std::shared_ptr<StagedUpdateSlot> slot,
                        InstallerLauncher launch = detached_installer_launcher());

} // namespace vorma::app::updater
