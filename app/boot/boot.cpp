#include "app/boot/boot.h"

#include <optional>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/ears/companion.h"
#include "app/agent_window/recording_hooks.h"
#include "app/agent_window/windows_start.h"
#include "app/audio_capture/mp3_encoder/encoder.h"
#include "app/audio_capture/mp3_encoder/window_reader.h"
#include "app/boot/build_state.h"
#include "app/boot/mode.h"
#include "app/boot/payload.h"
#include "app/boot/payload_sources.h"
#include "app/boot/perf.h"
#include "app/boot/services.h"
#include "app/boot/window.h"
#include "app/calendar_link/stash.h"
#include "app/database/neighbours.h"
#include "app/dictation/dictation_boot.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/in_process/in_process_engine.h"
#include "app/engine/persistence/left_audio.h"
#include "app/engine/persistence/recording_control.h"
#include "app/export/title_rename.h"
#include "app/export/tracker.h"
#include "app/frame/app_handle.h"
#include "app/frame/background_threads.h"
#include "app/frame/state.h"
#include "app/frame/window_state.h"
#include "app/idle/idle_service.h"
#include "app/llm/summary_neighbours.h"
#include "app/meetings/meeting_join.h"
#include "app/notifications/notification_decline.h"
#include "app/notifications/notifications.h"
#include "app/recording/call_detection.h"
#include "app/recording/known_apps_refresh.h"
#include "app/recording/user_app_registry.h"
#include "app/settings/ollama_pull.h"
#include "app/settings/onboarding_summaries.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/speaker_boot.h"
#include "app/sync/real/sync_neighbours.h"
#include "app/tray/tray_refresh.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {
constexpr std::string_view kTarget = "vorma_app";

// The session MP3 encoder and the read-back of its data file, for the engine.
class SessionMp3EncoderSource final : public engine::Mp3EncoderSource {
public:
  audio_capture::Mp3EncoderStarter starter() override {
    return audio_capture::mp3_encoder::mp3_encoder_starter();
  }
  audio_capture::SampleWindowReader reader() override {
    return audio_capture::mp3_encoder::sample_window_reader();
  }
};
} // namespace

StateBuild StateBuild::start(AppHandle& app, const std::filesystem::path& data_dir) {
  StateBuild build;
  build.data_dir_ = data_dir;
  // Dictation's services come first: the idle manager and the assistant
  // built with the state read them.
  build.dictation_ = dictation::register_dictation_services(app);
  // Hold-to-talk outside a meeting listens through the windows' live ear.
  build.companion_ = agent_window::make_companion_listener(app);
  // Nothing is shared with the builder until it is done. A body that throws
  // drops its promise unkept, which ends the wait as well.
  build.built_ = std::make_shared<std::optional<Result<BuiltState>>>();
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  auto spawned = spawn_background(app, "app-state-init",
                                  [built = build.built_, done, data_dir,
                                   dictation = build.dictation_, companion = build.companion_] {
                                    *built = build_app_state(data_dir, dictation, companion);
                                    done->set_value();
                                  });
  if (spawned)
    build.done_ = std::move(finished);
  else
    log::warn("vorma_app::boot_state", "AppState init thread failed to start ({}); running inline",
              spawned.error().message);
  return build;
}

Result<BuiltState> StateBuild::take() {
  if (taken_) return fail("the application state was already taken");
  taken_ = true;
  if (done_.valid()) {
    done_.wait();
    if (!built_->has_value()) return fail("AppState initialisation panicked");
  } else {
    *built_ = build_app_state(data_dir_, dictation_, companion_);
  }
  return std::move(**built_);
}

void StateBuild::finish() {
  if (done_.valid()) done_.wait();
}

Status setup_app(AppHandle& app, StateBuild& build) {
  log::info(kTarget, "[BOOT] vorma v{} (env=production, platform=linux)", VORMA_VERSION);
  boot_mark_phase("setup_start");

  if (auto window = create_main_window(app.shell(), window_state_folder()); !window) {
    // Its result is dropped, but the start-up failure waits for it: it builds
    // a library that must not be cut off mid-migration.
    build.finish();
    return std::unexpected(window.error());
  }
  boot_mark_phase("window_created");

  // The shared objects that commands and services find through the handle.
  auto payload_slot = std::make_shared<BootPayloadSlot>();
  app.manage(payload_slot);
  tray::register_tray(app); // the engine reports its status into it from its start
  app.manage<database::JoinLinkLookup>(meetings::join_link_lookup());
  app.manage<transcript::EffectiveVocabularySource>(speaker::meeting_effective_vocabulary());
  app.manage<engine::Mp3EncoderSource>(std::make_shared<SessionMp3EncoderSource>());
  app.manage<engine::RecordingControl>(std::make_shared<engine::AppRecordingControl>(app));
  app.manage(std::make_shared<recording::UserAppRegistry>());
  app.manage<recording::CallDetectionHooks>(std::make_shared<recording::CallDetection>(app));
  agent_window::register_assistant_recording_hooks(app);
  speaker::register_speaker_services(app);
  llm::register_summary_services(app);
  // Just-saved exports that may be shown or opened, and renames that follow titles.
  app.manage(std::make_shared<exports::RecentExports>());
  app.manage<meetings::TitleChangeHook>(std::make_shared<exports::ExportTitleChangeHook>());
  // The undo entries of calendar link changes, for the run.
  calendar_link::register_unlink_stash(app);
  // An unlink from a card offers its undo on a card of its own.
  notifications::register_undo_notifier(app);
  app.manage(std::make_shared<settings::OllamaPullController>()); // one model pull at a time
  // The onboarding's summary rows last offered, which its choice is checked against.
  app.manage(std::make_shared<settings::OfferedSummaryOptions>());
  // The library's views name the device a synced meeting or dictation came from.
  sync::register_sync_origin_views(app);

  VORMA_ASSIGN_OR_RETURN(BuiltState built, build.take());
  std::shared_ptr<AppState> state = built.state;
  engine::register_engine(app, built.engine);
  idle::register_idle_manager(app, *state);
  dictation::attach_dictation_shutdown(app, *state);
  // The bridge host holds the assistant's agent children to the library surface.
  if (state->assistant) state->assistant->attach(app);
  // The cards and their windows, from the settings loaded at start.
  if (state->settings)
    notifications::register_notification_service(app, state->settings->snapshot()->notifications);
  boot_mark_phase("state_joined");
  // The call apps the settings name, before anything classifies a process.
  if (state->settings) recording::refresh_known_apps(app, state->settings->snapshot()->call_apps);

  // Pages show screenshots straight from the media folder.
  if (auto allowed = app.shell().allow_media_folder(state->media_dir); !allowed)
    log::warn(kTarget, "Failed to allow media dir in asset protocol scope: {}",
              allowed.error().message);

  start_upkeep(app, *state);
  const BootMode mode = resolve_boot_mode(app.shell(), *state);

  app.register_state(state);
  // The ear's presence, its voice and its listening start with the state.
  agent_window::start_assistant_windows(app);
  read_boot_payload(app.runtime(), payload_slot,
                    std::make_shared<LibraryPayloadSources>(state->db, state->calendars),
                    state->settings->snapshot()->calendar);
  boot_mode_cell().publish(mode);
  boot_mark_phase("state_managed");

  // Before any capture can start, so the new session's working folder
  // cannot meet the killed one's.
  engine::rescue_left_audio(app, built.restart_staged);
  if (auto core = start_core_services(app, *state); !core) return core;
  if (auto integration = start_integration(app, *state); !integration) return integration;
  start_late_tasks(app, *state);
  return {};
}

} // namespace vorma::app::boot
