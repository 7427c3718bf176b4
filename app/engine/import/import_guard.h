// What an import holds from its start to its end, released on every way out:
// the active-import slot and the recording-session slot. Armed when made;
// each path that finished or discarded the meeting disarms it. Dropped armed
// it releases both slots, and when an exception is unwinding it also tells
// the user ("import:error" "Import stopped unexpectedly.") and the front end
// ("sessionStopped" for the meeting, once there is one).
//
//   ImportSessionGuard guard(app);
//   ... guard.hold_meeting(live->meeting_id); ...
//   guard.disarm();
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/import/import_types.h"
#include "vorma-engine/lane/engine_event.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

inline constexpr std::string_view kImportStoppedUnexpectedly = "Import stopped unexpectedly.";

class ImportSessionGuard {
public:
  explicit ImportSessionGuard(AppHandle& app);
  ~ImportSessionGuard();
  ImportSessionGuard(const ImportSessionGuard&) = delete;
  ImportSessionGuard& operator=(const ImportSessionGuard&) = delete;

  void hold_meeting(std::string meeting_id) { meeting_id_ = std::move(meeting_id); }
  void disarm() { armed_ = false; }

private:
  AppHandle& app_;
  int exceptions_at_start_;
  bool armed_ = true;
  std::optional<std::string> meeting_id_;
};

// Empties the active-import slot.
void clear_active_import(AppHandle& app);
// Puts `meeting_id` with a fresh cancel flag into the active-import slot,
// replacing anything left there; answers the flag.
std::shared_ptr<std::atomic<bool>> set_active_import(AppHandle& app, std::string meeting_id);
// Keeps what "import:started" said with the import in the slot (nothing while
// the slot is empty), for a page that loads while it runs.
void announce_active_import(AppHandle& app, const ImportAnnouncement& announced);
// "sessionStopped" of an import's meeting.
vorma::engine::EngineEvent import_stopped(std::string_view meeting_id, bool discarded);
// Back to idle: the recording-session slot is free again.
void release_session_slot(AppHandle& app);

} // namespace vorma::app::engine
