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
#include "app/frame/chooser.h"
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

void engine_pick_import_files_command(CommandContext& call, CommandReply reply) {
  shell::OpenFileDialog dialog = import_dialog(call.app(), "Import audio or video files");
  dialog.filter_name = "Audio & video";
  dialog.filter_extensions.assign(kImportExtensions.begin(), kImportExtensions.end());
  answer_after_chooser(call.app(), dialog, shell::ChooserKind::OpenFiles, std::move(reply),
                       [](const shell::ChosenPaths& chosen) -> CommandResult {
                         if (!chosen) {
                           log::error(kTarget, "engine_pick_import_files: dialog failed: {}",
                                      chosen.error().message);
                           return OrderedJson::array();
                         }
                         OrderedJson answer = OrderedJson::array();
                         for (const fs::path& path : *chosen)
                           answer.push_back(path.string());
                         return checked_for_json(std::move(answer));
                       });
}

void engine_pick_import_folder_command(CommandContext& call, CommandReply reply) {
  answer_after_chooser(call.app(),
                       import_dialog(call.app(), "Import a folder of audio or video files"),
                       shell::ChooserKind::Folder, std::move(reply),
                       [](const shell::ChosenPaths& chosen) -> CommandResult {
                         if (!chosen) {
                           log::error(kTarget, "engine_pick_import_folder: dialog failed: {}",
                                      chosen.error().message);
                           return OrderedJson(nullptr);
                         }
                         // An empty path: the choice is not in the file system.
                         if (chosen->empty() || chosen->front().empty())
                           return OrderedJson(nullptr);
                         return checked_for_json(OrderedJson(chosen->front().string()));
                       });
}

} // namespace vorma::app::engine
