/*
 * Wires speaker identification into the application handle and feeds the row worker's queue.
 * Registration puts four service objects on the handle. The queueing task takes only the handle
 * and asks for the state when it runs, not when it is scheduled. A changed suggestion setting
 * first invalidates the row candidates and then, in one mode, starts the same queueing task.
 */
#include "app/speaker/speaker_boot.h"

#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/delete_commands.h"
#include "app/speaker/app_live_speaker_services.h"
#include "app/speaker/app_recording_speaker_work.h"
#include "app/speaker/received/row_worker.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker";

// The recent received meetings go to the worker's queue, off the caller's thread.
void enqueue_recent_on(AppState& state) {
  // Without an open library there is nothing to read, so the batch is skipped without a log line.
  if (!state.db) return;
  auto reader = state.db->checkout_reader();
  if (!reader) {
    log::warn(kTarget, "speaker: row_maybes_recent_failed err={}", reader.error().message);
    return;
  }
  enqueue_recent_received(reader->connection(), *state.row_maybes);
}

} // namespace

void register_speaker_services(AppHandle& app) {
  app.manage<LiveSpeakerServices>(std::make_shared<AppLiveSpeakerServices>(app));
  app.manage<engine::RecordingSpeakerWork>(std::make_shared<AppRecordingSpeakerWork>());
  app.manage<meetings::MeetingRosterHook>(std::make_shared<AppMeetingRosterHook>(app));
  app.manage<meetings::RowMaybeCacheHook>(std::make_shared<AppRowMaybeCacheHook>(app));
}

void queue_recent_received(AppHandle& app) {
  app.runtime().spawn_blocking([&app] {
    // A null state ends the task quietly, with nothing queued.
    if (auto state = app.state()) enqueue_recent_on(*state);
  });
}

void on_suggestion_setting_changed(AppHandle& app, const settings::Settings& previous,
                                   const settings::Settings& current) {
  // Other settings may differ between the two; only a new suggestion value goes on.
  if (previous.known_speaker_suggestions == current.known_speaker_suggestions) return;
  // Emitted before the mode is looked at, so stale candidates are dropped even when nothing is
  // queued again.
  database::emit_db_invalidated(app, {database::DbDomain::RowMaybes});
  if (current.known_speaker_suggestions != settings::KnownSpeakerSuggestions::SuggestOnly) return;
  // Blocking work the runtime's shutdown waits for, not a thread of its own.
  queue_recent_received(app);
}

} // namespace vorma::app::speaker
