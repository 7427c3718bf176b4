#include "app/engine/import/import_commands.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/command_context.h"
#include "app/engine/import_batch.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vorma_app::engine::commands";

// Opens where this run last imported from; the shell picks the home folder
// before the first import.
shell::OpenFileDialog import_dialog(AppHandle& app, std::string title) {
  shell::OpenFileDialog dialog;
  dialog.title = std::move(title);
  dialog.parent_label = "main";
  dialog.folder = app.managed_or_make<ImportBatch>()->lock_import_batch()->last_import_folder;
  return dialog;
}

// The answer as it will travel: a path that is not valid text fails here,
// with the serializer's message, rather than in the channel.
CommandResult checked_for_json(OrderedJson answer) {
  try {
    (void)answer.dump();
  } catch (const std::exception& e) {
    return fail("{}", e.what());
  }
  return answer;
}

} // namespace

CommandResult engine_import_paths_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto texts, call.arg<std::vector<std::string>>("paths"));
  std::vector<fs::path> paths(texts.begin(), texts.end());
  AppHandle& app = call.app();
  VORMA_TRY(run_blocking(app, [&app, paths = std::move(paths)]() -> Status {
    admit_import_paths(app, paths);
    return {};
  }));
  return OrderedJson(nullptr);
}

CommandResult engine_pick_import_files_command(CommandContext& call) {
  AppHandle& app = call.app();
  auto chosen = run_blocking<std::vector<fs::path>>(app, [&app]() -> Result<std::vector<fs::path>> {
    shell::OpenFileDialog dialog = import_dialog(app, "Import audio or video files");
    dialog.filter_name = "Audio & video";
    dialog.filter_extensions.assign(kImportExtensions.begin(), kImportExtensions.end());
    auto picked = app.shell().pick_files(dialog);
    if (!picked) {
      log::error(kTarget, "engine_pick_import_files: dialog failed: {}", picked.error().message);
      return std::vector<fs::path>{};
    }
    return std::move(*picked);
  });
  if (!chosen) {
    log::error(kTarget, "engine_pick_import_files: join error: {}", chosen.error().message);
    return OrderedJson::array();
  }
  OrderedJson answer = OrderedJson::array();
  for (const fs::path& path : *chosen)
    answer.push_back(path.string());
  return checked_for_json(std::move(answer));
}

CommandResult engine_pick_import_folder_command(CommandContext& call) {
  AppHandle& app = call.app();
  auto chosen =
      run_blocking<std::optional<fs::path>>(app, [&app]() -> Result<std::optional<fs::path>> {
        auto picked =
            app.shell().pick_folder(import_dialog(app, "Import a folder of audio or video files"));
        if (!picked) {
          log::error(kTarget, "engine_pick_import_folder: dialog failed: {}",
                     picked.error().message);
          return std::optional<fs::path>();
        }
        return std::move(*picked);
      });
  if (!chosen) {
    log::error(kTarget, "engine_pick_import_folder: join error: {}", chosen.error().message);
    return OrderedJson(nullptr);
  }
  // An empty path: the choice is not in the file system.
  if (!*chosen || (*chosen)->empty()) return OrderedJson(nullptr);
  return checked_for_json(OrderedJson((*chosen)->string()));
}

} // namespace vorma::app::engine
