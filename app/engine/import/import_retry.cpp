/*
 * Puts failed imports back in the import queue, either for one meeting id on request or for the
 * eligible rows at start-up. Both ways read the failed rows from the database and end in the same
 * helper, which checks the file and queues a single request. The request for one id returns its
 * failure to the caller, while the start-up pass logs failures and goes on to the next row.
 */
#include "app/engine/import/import_retry.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "app/commands/command_context.h"
#include "app/database/pool.h"
#include "app/engine/import/interrupted_imports.h"
#include "app/engine/import_batch.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vorma_app::engine::import::recovery";

bool still_there(const fs::path& path) {
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as gone instead of throwing.
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string gone_text(const fs::path& path) {
  return fmt::format("Failed to retry the import: {} is no longer there", path.string());
}

Status queue_again(AppHandle& app, const FailedImport& failed) {
  if (!still_there(failed.path)) return fail("{}", gone_text(failed.path));
  // Naming the failed row in `replaces` ties the new run to it; without that the row would not be
  // replaced when the run finishes.
  ImportRequest request{.path = failed.path, .companion = {}, .replaces = failed.meeting_id};
  std::vector<ImportRequest> requests;
  requests.push_back(std::move(request));
  if (auto queued = queue_import_requests(app, std::move(requests)); !queued)
    return fail("{}", admit_error_text(queued.error()));
  log::info(kTarget, "import: failed import {} queued again", failed.meeting_id);
  return {};
}

// A vanished file is news at the start that finds it gone, which marks the
// import; later starts say it again only at debug level.
void left_without_its_file(database::DbPool& pool, const FailedImport& row) {
  log::log(row.source_gone ? log::Level::Debug : log::Level::Warn, kTarget,
           "import: interrupted import {} left for a retry: {}", row.meeting_id,
           gone_text(row.path));
  if (row.source_gone) return;
  // The mark overwrites the whole note, so this must be reached only for first runs: on a rerun it
  // would turn "rerun:" into "gone:", and start-up would then run that import unasked. The
  // caller's `was_rerun` check ensures this.
  if (auto marked = mark_import_source_gone(pool, row.meeting_id, row.path); !marked)
    log::warn(kTarget, "import: {}", marked.error().message);
}

} // namespace

Status retry_failed_import(AppHandle& app, std::string_view meeting_id) {
  const auto state = app.state();
  if (!state || !state->db) return fail("Failed to retry the import: App state unavailable.");
  VORMA_ASSIGN_OR_RETURN(auto failed, read_failed_import(*state->db, meeting_id));
  // While its rerun runs, the rerun's meeting stands for it.
  if (!failed || !failed->held_by.empty())
    return fail("Failed to retry the import: it is not a failed import");
  return queue_again(app, *failed);
}

void rerun_interrupted_imports(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->db) return;
  auto failed = read_failed_imports(*state->db);
  if (!failed) {
    log::error(kTarget, "import: {}", failed.error().message);
    return;
  }
  for (const FailedImport& row : *failed) {
    // A file that keeps ending the program is not run unasked; a held one is running.
    if (row.was_rerun || !row.held_by.empty()) continue;
    // Checked before queueing, though `queue_again` checks too, because only this branch marks the
    // row. A row whose file was never noted has an empty path and lands here as well.
    if (!still_there(row.path)) {
      left_without_its_file(*state->db, row);
      continue;
    }
    if (auto queued = queue_again(app, row); !queued)
      log::warn(kTarget, "import: interrupted import {} left for a retry: {}", row.meeting_id,
                queued.error().message);
  }
}

CommandResult engine_retry_import_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  AppHandle& app = call.app();
  // The closure owns the id, as `retry_failed_import` takes only a view of it.
  VORMA_TRY(run_blocking(
      app, [&app, id = std::move(id)]() -> Status { return retry_failed_import(app, id); }));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::engine
