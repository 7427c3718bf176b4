#include "app/engine/import/companion_imports.h"

#include <expected>
#include <utility>
#include <vector>

#include "app/database/invalidation.h"
#include "app/engine/import/runner.h"
#include "app/engine/import_batch.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/speaker/matcher.h"
#include "app/sync/real/sync_service.h"
#include "vorma-core/ids.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {

constexpr std::string_view kTarget = "vorma_app::engine::import::companion";
// How much of a refused id a log line keeps.
constexpr std::size_t kLoggedIdLength = 64;

ImportRequest companion_request(const StagedRecording& staged) {
  return ImportRequest{
      .path = staged.local_path,
      .companion =
          CompanionImport{.meeting_id = staged.meeting_id,
                          .file_name = staged.file_name,
                          .recorded_start = static_cast<double>(staged.recorded_start_ms) / 1000.0,
                          .watch = staged.watch},
      .replaces = {}};
}

bool in_the_batch(CompanionImportState state) {
  return state == CompanionImportState::Queued || state == CompanionImportState::Requeued ||
         state == CompanionImportState::Running;
}

void forget_in(ImportBatchState& batch, std::string_view meeting_id) {
  if (auto it = batch.companion_states.find(meeting_id); it != batch.companion_states.end())
    batch.companion_states.erase(it);
  if (auto it = batch.retried_ids.find(meeting_id); it != batch.retried_ids.end())
    batch.retried_ids.erase(it);
}

} // namespace

void enqueue_companion_recording(AppHandle& app, const StagedRecording& staged) {
  auto batch = app.managed_or_make<ImportBatch>();
  // The id names the meeting and, later, its audio folder.
  if (!is_uuid_v4(staged.meeting_id)) {
    batch->lock_import_batch()->companion_states[staged.meeting_id] =
        CompanionImportState::Rejected;
    log::warn(kTarget, "import: companion refused: meeting id is not a lowercase UUID v4: {}",
              staged.meeting_id.substr(0, kLoggedIdLength));
    return;
  }

  bool retry = false;
  bool already_queued = false;
  std::expected<Enqueued, AdmitError> queued = std::unexpected(AdmitError::busy());
  {
    auto held = batch->lock_import_batch();
    const auto known = held->companion_states.find(staged.meeting_id);
    already_queued = known != held->companion_states.end() && in_the_batch(known->second);
    if (!already_queued) {
      retry = known != held->companion_states.end();
      if (retry) held->retried_ids.insert(staged.meeting_id);
      std::vector<ImportRequest> requests;
      requests.push_back(companion_request(staged));
      queued = held->enqueue_imports(std::move(requests), false);
    }
  }
  if (already_queued) {
    log::info(kTarget, "import: companion already queued id={}",
              speaker::short_id(staged.meeting_id));
    return;
  }
  if (!queued) {
    log::warn(kTarget, "import: companion not queued id={}: {}",
              speaker::short_id(staged.meeting_id), admit_error_text(queued.error()));
    return;
  }
  log::info(kTarget, "import: companion queued id={} retry={}",
            speaker::short_id(staged.meeting_id), retry);
  if (!retry) {
    OrderedJson payload = OrderedJson::object();
    payload["name"] = staged.device_name;
    if (auto sent = database::emit_to_windows(app, "sync:recording-queued", payload); !sent)
      log::warn(kTarget, "import: sync:recording-queued not sent: {}", sent.error().message);
  }
  emit_import_batch(app);
  if (queued->start_runner) start_import_runner(app);
}

std::uint8_t companion_import_state(AppHandle& app, std::string_view meeting_id) {
  auto batch = app.managed_or_make<ImportBatch>();
  auto held = batch->lock_import_batch();
  const auto it = held->companion_states.find(meeting_id);
  return it == held->companion_states.end() ? kNoCompanionState
                                            : static_cast<std::uint8_t>(it->second);
}

void forget_companion_import(AppHandle& app, std::string_view meeting_id) {
  auto batch = app.managed_or_make<ImportBatch>();
  forget_in(*batch->lock_import_batch(), meeting_id);
}

bool drop_companion_imports(AppHandle& app) {
  auto batch = app.managed_or_make<ImportBatch>();
  std::size_t dropped = 0;
  bool taken = false;
  {
    auto held = batch->lock_import_batch();
    std::vector<std::pair<std::uint64_t, std::string>> queued;
    for (const QueuedImport& item : held->queue)
      if (item.request.companion) queued.emplace_back(item.id, item.request.companion->meeting_id);
    for (const auto& [id, meeting_id] : queued) {
      (void)held->remove_queued_import(id);
      forget_in(*held, meeting_id);
    }
    dropped = queued.size();
    if (held->current && held->current->companion_meeting_id) {
      held->current->discard = true;
      taken = true;
    }
  }
  if (dropped == 0 && !taken) return false;
  log::info(kTarget, "import: companions dropped queued={} taken={}", dropped, taken);
  emit_import_batch(app);
  return true;
}

void wake_sync_engine(AppHandle& app) {
  if (const auto state = app.state(); state && state->sync) state->sync->kick();
}

} // namespace vorma::app::engine
