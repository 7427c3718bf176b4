#include "app/updater/updater_commands.h"

#include "app/commands/command_context.h"
#include "app/frame/blocking.h"
#include "app/frame/restart.h"
#include "app/frame/runtime.h"
#include "app/updater/staged_update.h"
#include "app/updater/update_checks.h"
#include "vorma-core/log.h"

namespace vorma::app::updater {

namespace {

constexpr std::string_view kTarget = "vorma_app::updater::commands";

// What the command needs of the staged record, without copying its bytes.
struct StagedView {
  UpdateHandle update;
  std::string version;
  bool has_bytes = false;
};

} // namespace

CommandResult updater_check_for_updates_command(CommandContext& call) {
  call.app().runtime().spawn_blocking([&app = call.app()] { (void)check_for_update(app); });
  return OrderedJson(nullptr);
}

CommandResult updater_download_and_install_command(CommandContext& call) {
  AppHandle& app = call.app();
  auto slot = app.managed_or_make<StagedUpdateSlot>();
  auto staged = slot->with([](const std::optional<StagedUpdate>& record) {
    return record ? std::optional<StagedView>(
                        StagedView{record->update, record->version, record->bytes.has_value()})
                  : std::nullopt;
  });
  if (!staged) return fail("No update is currently staged. Try 'Check for updates now' first.");
  if (staged->has_bytes) {
    schedule_restart(app);
    return OrderedJson(nullptr);
  }

  const std::string& version = staged->version;
  log::info(kTarget, "[UPDATER] User-initiated download of staged update v{}...", version);
  auto bytes =
      run_blocking<std::string>(app, [update = staged->update] { return download_update(update); });
  if (!bytes) return fail("Failed to download update v{}: {}", version, bytes.error().message);
  log::info(kTarget, "[UPDATER] User-initiated download of v{} complete ({} bytes)", version,
            bytes->size());

  const bool stored = slot->with([&](std::optional<StagedUpdate>& record) {
    if (!record || record->version != version) return false;
    record->bytes = std::move(*bytes);
    return true;
  });
  if (!stored)
    return fail("Update v{} was superseded by a newer version mid-download. Try again — the new "
                "version will pick up on the next click.",
                version);
  schedule_restart(app);
  return OrderedJson(nullptr);
}

} // namespace vorma::app::updater
