#include "app/updater/install.h"

#include <fmt/format.h>

#include "app/frame/app_handle.h"
#include "vorma-core/log.h"

namespace vorma::app::updater {

namespace {

constexpr std::string_view kTarget = "vorma_app::updater::install";
constexpr std::string_view kReleaseTarget = "vorma_app::updater::release";

// Verifies the bytes again, writes the installer out, runs the set-up's
// before-exit step and starts the installer. Returns once it runs.
Status start_installer(const StagedUpdate& staged, const InstallDeps& deps) {
  const UpdateHandle& update = staged.update;
  VORMA_TRY(verify_update(update, *staged.bytes));
  VORMA_TRY(recognise_installer(*staged.bytes));
  VORMA_ASSIGN_OR_RETURN(auto file, write_installer(deps.temp_root, staged.version, *staged.bytes));
  log::debug(kReleaseTarget, "running on_before_exit hook");
  if (update.setup->on_before_exit) update.setup->on_before_exit();
  InstallerLaunch launch{file, installer_arguments(update.setup->args)};
  log::debug(kReleaseTarget, "Executing updater {} with parameters: {}", file.string(),
             fmt::join(launch.args, " "));
  return deps.launch(launch);
}

std::filesystem::path temp_root() {
  std::error_code ec;
  auto root = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : root;
}

class SlotInstaller final : public StagedUpdateInstaller {
public:
  SlotInstaller(AppHandle& app, std::shared_ptr<StagedUpdateSlot> slot, InstallerLauncher launch)
      : app_(app), slot_(std::move(slot)), launch_(std::move(launch)) {}

  InstallOutcome install_staged_update(bool allow_elevation) override {
    InstallDeps deps{
        .temp_root = temp_root(),
        .launch = launch_,
        .end_process =
            [&app = app_](int code) {
              if (auto lifecycle = process_lifecycle(app)) lifecycle->actions().end_process(code);
            },
    };
    return updater::install_staged_update(*slot_, allow_elevation, deps);
  }

private:
  AppHandle& app_;
  std::shared_ptr<StagedUpdateSlot> slot_;
  InstallerLauncher launch_;
};

} // namespace

InstallOutcome install_staged_update(StagedUpdateSlot& slot, bool allow_elevation,
                                     const InstallDeps& deps) {
  log::info(kTarget, "[UPDATER] install_staged_update called (allow_elevation={})",
            allow_elevation);
  std::optional<StagedUpdate> staged = slot.take();
  if (!staged) {
    log::info(kTarget, "[UPDATER] No staged update — nothing to install");
    return InstallOutcome::no_update();
  }
  if (!staged->bytes) {
    log::info(kTarget,
              "[UPDATER] Staged update v{} has no bytes (auto-download off) — skipping "
              "install",
              staged->version);
    // Back for the rest of this process, unless a check staged another meanwhile.
    slot.with([&](std::optional<StagedUpdate>& current) {
      if (!current) current = std::move(*staged);
    });
    return InstallOutcome::no_update();
  }

  const std::string version = staged->version;
  log::info(kTarget, "[UPDATER] Staged update found: v{} ({} bytes)", version,
            staged->bytes->size());
  log::info(kTarget, "[UPDATER] Installing update v{}...", version);
  if (auto started = start_installer(*staged, deps); !started) {
    log::error(kTarget, "[UPDATER] Failed to install update v{}: {}", version,
               started.error().message);
    return InstallOutcome::failed(version, started.error().message);
  }
  deps.end_process(0);
  return InstallOutcome::installed(version);
}

std::shared_ptr<StagedUpdateInstaller>
staged_update_installer(AppHandle& app, std::shared_ptr<StagedUpdateSlot> slot,
                        InstallerLauncher launch) {
  return std::make_shared<SlotInstaller>(app, std::move(slot), std::move(launch));
}

} // namespace vorma::app::updater
