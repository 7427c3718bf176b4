// The application state: built once at start-up and shared by every command
// and service until the process ends. Its members are shared handles with
// their own locks; the object itself never changes after registration.
//
//   std::shared_ptr<AppState> state = app.state();
//   if (state && state->db) ...
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/cli_path/find_cli_tool.h"
#include "app/device_capabilities/device_capabilities.h"
#include "app/engine/live_preview/live_preview.h"
#include "app/engine/persistence/recording_registries.h"
#include "app/engine/persistence/unclaimed_lines_notice.h"
#include "app/engine/silence_timer/silence_timer.h"
#include "app/speaker/live_pick.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/matcher.h"
#include "app/speaker/received/received.h"
#include "app/speaker/received/row_worker.h"
#include "app/speaker/row_worker_thread.h"
#include "app/speaker/voice_refs/unclaimed.h"
#include "vorma-core/error.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app {

namespace settings {
class SettingsStore;
class SecretStore;
} // namespace settings
namespace database {
class DbPool;
}
namespace calendar {
class ProviderRegistry;
}
namespace session {
class SessionRegistry;
}
namespace audio_playback {
struct PlaybackHandle;
}
namespace llm {
class LlamaServer;
class SummarizationState;
// A new, empty summary state (the slot, its queue and the yield gate's data).
std::shared_ptr<SummarizationState> make_summarization_state();
} // namespace llm
namespace exports {
class InstalledFonts;
// An empty set of the installed faces PDF export draws with, filled as renders ask.
std::shared_ptr<InstalledFonts> new_installed_fonts();
} // namespace exports
namespace remote_mcp {
class RemoteMcp;
// The remote-access service, stopped, waiting for its attachment at start-up.
std::shared_ptr<RemoteMcp> new_remote_mcp();
} // namespace remote_mcp
namespace sync {
class SyncService;
}
class DownloadManager;
class AssistantHost;
class SpawnedWork;

// A text under its own lock (the permission states).
class LockedText {
public:
  explicit LockedText(std::string text) : text_(std::move(text)) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }

private:
  mutable std::mutex mutex_;
  std::string text_;
};

struct AppState {
  std::filesystem::path data_dir;
  std::filesystem::path audio_dir;     // parent of the per-meeting audio folders
  std::filesystem::path media_dir;     // screenshots and other meeting media
  std::filesystem::path voicerefs_dir; // voice-reference shards

  // The application's secrets in the operating system's credential store.
  std::shared_ptr<settings::SecretStore> secrets;
  // The library database: one writer and four readers.
  std::shared_ptr<database::DbPool> db;
  // The live settings and their one update path.
  std::shared_ptr<settings::SettingsStore> settings;
  // The connected calendar accounts: providers, live statuses, polling.
  std::shared_ptr<calendar::ProviderRegistry> calendars;
  // The recording session registry and its parked start.
  std::shared_ptr<session::SessionRegistry> session;
  // Model downloads: catalogue, models folder, per-kind status, channels.
  std::shared_ptr<DownloadManager> downloads;
  // The assistant as the rest of the program sees it, behind its on/off gate.
  std::shared_ptr<AssistantHost> assistant;
  // Where the command-line agents are, with every earlier find remembered.
  std::shared_ptr<CliToolFinder> cli_tools = std::make_shared<CliToolFinder>();
  // The built-in local model server, stopped at exit through `spawned_work`.
  std::shared_ptr<llm::LlamaServer> local_model;
  // The one summary slot, its queue and the yield gate's data.
  std::shared_ptr<llm::SummarizationState> summary_queue = llm::make_summarization_state();
  // What this computer can do, surveyed once at start-up.
  device::DeviceCapabilities capabilities;
  // The engine, dictation and local-server work `shutdown_processes` stops; null: none.
  std::shared_ptr<SpawnedWork> spawned_work;
  // The one owner of playback and the queue of its executor thread.
  std::shared_ptr<audio_playback::PlaybackHandle> playback;
  // Remote access through the relay: its link, status and link codes.
  std::shared_ptr<remote_mcp::RemoteMcp> remote = remote_mcp::new_remote_mcp();
  // The installed faces PDF export draws what its embedded faces lack with,
  // looked up and loaded once, under their own lock.
  std::shared_ptr<exports::InstalledFonts> installed_fonts = exports::new_installed_fonts();
  // Sync with the user's other devices: the scheduler, pairing and the sync
  // commands; its threads are joined by `shutdown_processes`.
  std::shared_ptr<sync::SyncService> sync;

  // The live recording's side tables, each with its own lock.
  std::shared_ptr<speaker::LivePickState> live_picks = std::make_shared<speaker::LivePickState>();
  std::shared_ptr<speaker::LiveRoster> live_roster = std::make_shared<speaker::LiveRoster>();
  // The voice banks: the live meeting's expected speakers, and the frequent
  // past speakers that known-speaker suggestions come from.
  std::shared_ptr<speaker::SpeakerMatcher> active_matcher =
      std::make_shared<speaker::SpeakerMatcher>();
  std::shared_ptr<speaker::SpeakerMatcher> candidate_matcher =
      std::make_shared<speaker::SpeakerMatcher>();
  // Likely people of meetings received from other devices, and the queue of
  // the worker that recomputes them.
  std::shared_ptr<speaker::ReceivedCandidates> received_candidates =
      std::make_shared<speaker::ReceivedCandidates>();
  std::shared_ptr<speaker::RowMaybesQueue> row_maybes = std::make_shared<speaker::RowMaybesQueue>();
  std::shared_ptr<speaker::RowMaybesWorkerThread> row_maybes_thread =
      std::make_shared<speaker::RowMaybesWorkerThread>();
  // Unclaimed-line groups the user dismissed (memory only).
  std::shared_ptr<speaker::DismissedUnclaimed> dismissed_unclaimed =
      std::make_shared<speaker::DismissedUnclaimed>();
  std::shared_ptr<engine::LivePreview> live_preview = std::make_shared<engine::LivePreview>();
  std::shared_ptr<engine::SilenceTimerState> silence_timer =
      std::make_shared<engine::SilenceTimerState>();
  std::shared_ptr<engine::UnclaimedLinesNoticeState> unclaimed_lines_notice =
      std::make_shared<engine::UnclaimedLinesNoticeState>();
  // The recording control's post-stop, discard-prompt, receipt, pinned
  // microphone and start-intent records.
  std::shared_ptr<engine::RecordingRegistries> recording =
      std::make_shared<engine::RecordingRegistries>();
  // Wakes one waiter when the session's talk counters cross (the recording
  // control's call tracking waits on it).
  std::shared_ptr<WakeSignal> session_change = std::make_shared<WakeSignal>();

  LockedText mic_permission_status{"unmanaged"};
  LockedText system_audio_permission_status{"unmanaged"};
  LockedText screen_recording_permission_status{"authorized"};

  // The meeting the main window shows, set by `app_set_viewed_meeting`.
  mutable std::mutex viewed_meeting_mutex;
  std::optional<std::string> viewed_meeting;

  std::string mic_permission() const { return mic_permission_status.get(); }
  std::string system_audio_permission() const { return system_audio_permission_status.get(); }
};

} // namespace vorma::app
