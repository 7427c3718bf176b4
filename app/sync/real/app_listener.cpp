/*
 * Passes each sync event on to the part of the application that acts on it: the status to the main
 * window, applied changes to dictation's hook, received meetings to speaker attribution and phone
 * recordings to the import queue. It holds nothing but a reference to the application, so events
 * go out in the order the calls come in.
 */
#include "app/sync/real/app_listener.h"

#include <nlohmann/json.hpp>

#include "app/database/invalidation.h"
#include "app/dictation/dictation_store.h"
#include "app/engine/import/companion_imports.h"
#include "app/frame/app_handle.h"
#include "app/frame/window_state.h"
#include "platform/shell/shell.h"
#include "app/speaker/received/received.h"

namespace vorma::app::sync {

namespace {

class AppSyncListener final : public SyncListener {
public:
  explicit AppSyncListener(AppHandle& app) : app_(app) {}

  void status_changed(const nlohmann::ordered_json& view) override {
    // Only the main window shows sync; a shell without it delivers nothing.
    app_.shell().emit("sync:status", view, std::string(kMainWindowLabel));
  }

  // Retention, the synced domains, "upcoming" and `meeting:gone` all come
  // from dictation's hook; nothing more is emitted here.
  void changes_applied(std::span<const std::string> gone) override {
    dictation::on_sync_changes_applied(app_, gone);
  }

  void attribute_received() override { speaker::attribute_received_meetings(app_); }

  void group_changed() override {
    // The meeting chrome has its own notification, so one group change sends two events, the
    // chrome's first.
    database::notify_meeting_chrome_changed(app_);
    database::emit_db_invalidated(app_, {database::DbDomain::Upcoming});
  }

  void enqueue_recording(const engine::StagedRecording& staged) override {
    engine::enqueue_companion_recording(app_, staged);
  }
  // The import side's state byte is passed on unchanged; 255 means there is no import for this id.
  std::uint8_t recording_state(std::string_view meeting_id) override {
    return engine::companion_import_state(app_, meeting_id);
  }
  void forget_recording(std::string_view meeting_id) override {
    engine::forget_companion_import(app_, meeting_id);
  }

private:
  AppHandle& app_;
};

} // namespace

std::shared_ptr<SyncListener> app_sync_listener(AppHandle& app) {
  return std::make_shared<AppSyncListener>(app);
}

} // namespace vorma::app::sync
