#include "app/boot/services.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "app/activity/activity_retention.h"
#include "app/audio/retention.h"
#include "app/audio_playback/position_emitter.h"
#include "app/autostart/autostart.h"
#include "app/boot/local_model_wiring.h"
#include "app/boot/main_window_events.h"
#include "app/boot/perf.h"
#include "app/boot/settings_wiring.h"
#include "app/boot/tasks.h"
#include "app/dictation/dictation_store.h"
#include "app/download/batch_fetch.h"
#include "app/download/download_manager.h"
#include "app/download/download_state.h"
#include "app/download/download_wiring.h"
#include "app/download/installed_model_paths.h"
#include "app/download/local_model_folder.h"
#include "app/download/models_ready_listener.h"
#include "app/download/stale_cleanup.h"
#include "app/engine/import/import_retry.h"
#include "app/engine/speech_engine.h"
#include "app/export/leftovers.h"
#include "app/frame/app_handle.h"
#include "app/frame/post_update.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/hotkey/desktop_input.h"
#include "app/hotkey/hotkey_boot.h"
#include "app/idle/idle_service.h"
#include "app/insights/worker/insights_worker.h"
#include "app/llm/llm_server_kick.h"
#include "app/llm/yield_gate_task.h"
#include "app/mcp_bridge/host/listener.h"
#include "app/meetings/stale_scheduled.h"
#include "app/notifications/meeting_reminders_task.h"
#include "app/recording/mic_monitor.h"
#include "app/remote_mcp/remote_attach.h"
#include "app/settings/store.h"
#include "app/speaker/speaker_boot.h"
#include "app/speaker/voiceref_retention.h"
#include "app/sync/real/app_listener.h"
#include "app/sync/real/sync_service.h"
#include "app/tray/tray_downloads.h"
#include "app/tray/tray_refresh.h"
#include "app/updater/update_checks.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {

constexpr std::string_view kTarget = "vorma_app";
constexpr std::string_view kTimingTarget = "vorma_app::state";
constexpr std::string_view kListenerTarget = "vorma_app::download::listeners";

using Kind = BootStep::Kind;
using enum BootGroup;

// ---- Starters of the rows built so far -------------------------------------

Status reuse_model_folder(BootContext& c) {
  if (c.state.downloads) (void)reuse_local_model_folder(c.state.downloads->models_root());
  return {};
}

// Ten seconds on, the models folder loses what no catalogue pack names; the
// walk runs on the blocking pool.
Status start_stale_model_cleanup(BootContext& c) {
  if (!c.state.downloads) return {};
  Runtime& runtime = c.app.runtime();
  spawn_stale_model_cleanup(
      runtime_delay(runtime),
      [&runtime](std::function<void()> task) { runtime.spawn_blocking(std::move(task)); },
      c.state.downloads->models_root());
  return {};
}

// The library's stale-meeting query over the state's database; the null form
// while no database is open.
DeleteStaleScheduled stale_scheduled_cleaner(const AppState& state) {
  if (!state.db) return no_stale_scheduled_meetings();
  return [db = state.db]() -> Result<StaleScheduledCleanup> {
    VORMA_ASSIGN_OR_RETURN(auto outcome, meetings::delete_stale_scheduled(*db));
    return StaleScheduledCleanup{std::move(outcome.deleted_ids), outcome.promoted_count};
  };
}

Status start_audio_retention(BootContext& c) {
  audio::audio_retention_sweep({c.state.audio_dir, c.state.db, c.state.settings, {}},
                               runtime_scheduler(c.app.runtime()));
  return {};
}

Status rerun_interrupted_imports(BootContext& c) {
  AppHandle& app = c.app;
  app.runtime().spawn_blocking([&app] { engine::rerun_interrupted_imports(app); });
  return {};
}

// A killed export leaves its hidden temporary (up to a whole recording) in the
// export folder, and a killed write of the data folder's files (settings,
// state files) its own there; they go now rather than at the next write.
Status clear_write_leftovers(BootContext& c) {
  auto settings = c.state.settings ? c.state.settings->snapshot() : nullptr;
  c.app.runtime().spawn_blocking([data_dir = c.state.data_dir, settings = std::move(settings)] {
    if (!data_dir.empty()) remove_abandoned_temporaries(data_dir);
    if (settings) exports::clear_export_leftovers(*settings);
  });
  return {};
}

Status start_insights_worker(BootContext& c) {
  insights::spawn_insights_worker(c.app, c.state.db);
  return {};
}

Status start_voiceref_retention(BootContext& c) {
  speaker::start_voiceref_retention(c.app.runtime(), c.state.voicerefs_dir, c.state.db, {});
  return {};
}

Status queue_recent_received(BootContext& c) {
  speaker::queue_recent_received(c.app);
  return {};
}

// A refused thread only warns: the library list then shows no likely people.
Status start_row_maybes_worker(BootContext& c) {
  c.state.row_maybes_thread->start(c.app);
  return {};
}

// Subscribes before the download manager starts, so no batch goes unheard.
// The manager keeps the listener's thread and joins it when it ends.
Status start_models_ready_listener(BootContext& c) {
  if (!c.app.state()) {
    log::error(kListenerTarget,
               "download::setup_listeners: AppState not managed — models-ready unwired");
    return {};
  }
  if (!c.state.downloads) return {};
  auto listener = spawn_download_listeners(c.state.downloads->models_ready().subscribe(),
                                           models_ready_context(c.app, c.state.capabilities));
  if (!listener) {
    log::error(kListenerTarget, "download::setup_listeners: {} — models-ready unwired",
               listener.error().message);
    return {};
  }
  c.state.downloads->keep_subscriber(std::move(*listener));
  return {};
}

Status start_stale_cleanup(BootContext& c) {
  stale_cleanup_task(c.app, stale_scheduled_cleaner(c.state), runtime_scheduler(c.app.runtime()));
  return {};
}

// The manager's run loop over the real fetcher.
Status start_download_manager(BootContext& c) {
  if (!c.state.downloads) return {};
  auto& downloads = *c.state.downloads;
  DownloadManagerHooks hooks;
  const LocalLlmWanted wanted = local_llm_wanted(c.state.capabilities);
  hooks.settings = [&app = c.app, wanted] { return download_settings_view(app, wanted); };
  hooks.engine_models_loaded = [&app = c.app] {
    const auto engine = app.managed<engine::SpeechEngine>();
    return engine && engine->is_ready();
  };
  // Every published state goes to the windows and to the tray, whose status
  // line tells of the speech models while the engine waits for them.
  const ProgressEmitter emit =
      [&app = c.app, to_windows = download_progress_emitter(c.app)](const DownloadState& state) {
        to_windows(state);
        tray::follow_download_state(app, state);
      };
  hooks.emit = emit;
  hooks.batches =
      std::make_shared<FetchBatchRunner>(downloads.models_root(), downloads.state(), emit);
  return downloads.start(std::move(hooks));
}

// Sent at every start, before the engine starts; the manager's run loop reads
// it whenever it runs.
Status request_first_download_start(BootContext& c) {
  if (c.state.downloads) request_download_start(c.state.downloads->requests());
  return {};
}

// The first model load, once, with the packs installed now.
Status start_speech_engine(BootContext& c) {
  if (auto engine = c.app.managed<engine::SpeechEngine>())
    engine->start(c.app, c.state.downloads ? installed_model_paths(*c.state.downloads)
                                           : inference::ModelPaths{});
  return {};
}

// Reclaims what an earlier run of the local model server left behind.
Status start_local_model_sweep(BootContext& c) {
  llm::sweep_orphan_llama_servers(c.app.runtime(), c.state.local_model);
  return {};
}

Status start_local_model_prewarm(BootContext& c) {
  prewarm_local_model(c.app, c.state);
  return {};
}

Status check_version(BootContext& c) {
  const std::filesystem::path folder = c.state.data_dir.empty() ? "." : c.state.data_dir;
  if (!check_last_seen_version(folder, VORMA_VERSION)) return {};
  // The card task waits for the front end and then some; it stays off the
  // runtime's few workers.
  c.app.runtime().spawn_blocking([&app = c.app] { post_update_card_task(app, VORMA_VERSION); });
  return {};
}

// Start-up registers the tray's record before the state is joined; the icon
// keeps that one.
Status start_tray(BootContext& c) { return tray::create_main_tray(c.app); }

Status wire_settings(BootContext& c) {
  wire_settings_listeners(c.app);
  return {};
}

// Posts the first registration; shortcuts that cannot be had only report it.
// The desktop's windows and clipboard connect beside them.
Status start_hotkeys(BootContext& c) {
  hotkey::start_desktop_input(c.app);
  hotkey::start_global_hotkeys(c.app);
  return {};
}

Status sync_autostart(BootContext& c) {
  const bool enable = c.state.settings && c.state.settings->snapshot()->launch_at_login;
  c.app.runtime().spawn_blocking([&app = c.app, enable, mark = c.mark] {
    autostart::apply_autostart(app, enable);
    mark("autostart_synced");
  });
  return {};
}

// Without it the main window closes for good and no event reaches the front
// end; start-up goes on all the same.
Status watch_main_window(BootContext& c) {
  if (auto watched = install_main_window_event_handler(c.app); !watched)
    log::error(kTarget, "{}", watched.error().message);
  return {};
}

Status start_position_emitter(BootContext& c) {
  if (c.state.playback) audio_playback::start_playback_position_emitter(c.app, c.state.playback);
  return {};
}

Status start_calendar_polling_task(BootContext& c) {
  c.app.runtime().spawn([&app = c.app, db = c.state.db, settings = c.state.settings,
                         start = calendar_polling_start(c.state.calendars)] {
    calendar_polling_task(app, db, settings, start);
  });
  return {};
}

// A refused thread only warns: recordings are then started and stopped by hand.
Status start_microphone_monitor(BootContext& c) {
  if (auto started = recording::start_mic_monitor(c.app); !started)
    log::warn(kTarget, "{}", started.error().message);
  return {};
}

// The sync core with the application's listener: the scheduler and the pairing watcher.
Status start_sync(BootContext& c) {
  if (c.state.sync) c.state.sync->start(sync::app_sync_listener(c.app));
  return {};
}

BootStep mark(std::string_view name, BootGroup group) {
  return BootStep{.name = name, .group = group, .kind = Kind::Mark};
}

} // namespace

const std::vector<BootStep>& boot_steps() {
  static const std::vector<BootStep> steps{
      // Upkeep: after the state is joined, before the boot mode.
      {.name = "local-model folder reuse", .group = Upkeep, .start = reuse_model_folder},
      {.name = "stale model clean-up", .group = Upkeep, .start = start_stale_model_cleanup},
      {.name = "audio retention", .group = Upkeep, .start = start_audio_retention},
      {.name = "voice-reference retention", .group = Upkeep, .start = start_voiceref_retention},
      {.name = "insights worker", .group = Upkeep, .start = start_insights_worker},
      {.name = "stale scheduled-meeting clean-up", .group = Upkeep, .start = start_stale_cleanup},

      // Core: after the state is registered.
      // Thread "row-maybes"; a refused thread only warns.
      {.name = "received-rows batch", .group = Core, .start = queue_recent_received},
      {.name = "received-rows worker", .group = Core, .start = start_row_maybes_worker},
      // Needs the registered state; without it, an error line and no listener.
      {.name = "models-ready listener", .group = Core, .start = start_models_ready_listener},
      // Not started without a data folder (a warning says so).
      {.name = "MCP bridge listener",
       .group = Core,
       .start = [](BootContext& c) { return mcp_bridge::start_bridge_listener(c.app, c.state); }},
      mark("services_start", Core),
      {.name = "playback position emitter", .group = Core, .start = start_position_emitter},
      // Takes the request receiver; a second take stops the process.
      {.name = "download manager", .group = Core, .start = start_download_manager},
      {.name = "first download start request",
       .group = Core,
       .start = request_first_download_start},
      mark("services_download", Core),
      {.name = "in-process speech engine",
       .group = Core,
       .start = start_speech_engine,
       .timed_as = "in-process engine start"},
      mark("services_engine", Core),
      {.name = "local model server kick task", .group = Core, .start = start_local_model_sweep},
      // Only when the settings use the local model, its policy is "preWarm" and
      // the machine can run it.
      {.name = "local model pre-warm", .group = Core, .start = start_local_model_prewarm},
      // Thread "idle-manager-tick", then the "IdleManager started — ..." line;
      // a refused thread stops the process.
      {.name = "idle ticker",
       .group = Core,
       .start = [](BootContext& c) { return idle::start_idle_manager(c.app); }},
      // Thread "yield-gate", joined at shutdown.
      {.name = "yield gate",
       .group = Core,
       .start = [](BootContext& c) { return llm::start_yield_gate(c.app); }},
      // Unnamed threads; a refused thread stops the process.
      {.name = "dictation retention",
       .group = Core,
       .start = [](BootContext& c) { return dictation::start_dictation_retention(c.app); }},
      {.name = "activity retention",
       .group = Core,
       .start = [](BootContext& c) { return activity::start_activity_retention(c.app); }},
      mark("services_retention", Core),
      // Threads "sync-scheduler" and "sync-pair-watch", joined at shutdown.
      {.name = "staged-recording handler", .group = Core, .start = start_sync},
      // Starts the relay link at once when remote access was in use.
      {.name = "remote relay",
       .group = Core,
       .start =
           [](BootContext& c) {
             remote_mcp::attach_remote_mcp(c.app, c.state);
             return Status{};
           }},
      mark("services_done", Core),

      // Integration with the desktop.
      {.name = "last-seen-version check", .group = Integration, .start = check_version},
      {.name = "tray icon", .group = Integration, .start = start_tray},
      mark("tray", Integration),
      // No starter: the start-up hook starts the assistant itself as soon as
      // the state is registered (start_assistant_windows: its presence worker
      // woken for the boot, its voice with the live-capture check, listening).
      {.name = "assistant start", .group = Integration},
      {.name = "main-window event handler", .group = Integration, .start = watch_main_window},
      {.name = "settings listeners", .group = Integration, .start = wire_settings},
      {.name = "global hotkeys", .group = Integration, .start = start_hotkeys},
      mark("hotkeys", Integration),

      // Late tasks.
      {.name = "launch-at-login sync", .group = Late, .start = sync_autostart},
      {.name = "microphone monitor", .group = Late, .start = start_microphone_monitor},
      {.name = "calendar polling", .group = Late, .start = start_calendar_polling_task},
      // Imports the last run was killed in, from the start of their files.
      {.name = "interrupted imports rerun", .group = Late, .start = rerun_interrupted_imports},
      {.name = "write leftovers clean-up", .group = Late, .start = clear_write_leftovers},
      // Logs "Meeting-starting scheduler spawned" once started.
      {.name = "meeting-starting scheduler",
       .group = Late,
       .start =
           [](BootContext& c) {
             notifications::start_meeting_starting_scheduler(c.app);
             return Status{};
           }},
      mark("setup_spawned", Late),
      {.name = "update checks",
       .group = Late,
       .start =
           [](BootContext& c) {
             updater::start_update_checks(c.app);
             return Status{};
           }},
      mark("setup_done", Late),
  };
  return steps;
}

Status run_boot_group(BootGroup group, std::span<const BootStep> steps, BootContext& context) {
  using Clock = std::chrono::steady_clock;
  struct Timing {
    std::string_view what;
    Clock::time_point started;
  };
  std::optional<Timing> timing;

  for (const BootStep& step : steps) {
    if (step.group != group) continue;
    if (context.on_step) context.on_step(step.name);
    if (step.kind == Kind::Mark) {
      context.mark(step.name);
      if (timing) {
        log::info(kTimingTarget, "[TIMING] {} completed in {}", timing->what,
                  duration_text(Clock::now() - timing->started));
        timing.reset();
      }
      continue;
    }
    if (!step.start) continue;
    const Clock::time_point started = Clock::now();
    if (auto started_ok = step.start(context); !started_ok) return started_ok;
    if (!step.timed_as.empty()) timing = Timing{step.timed_as, started};
  }
  return {};
}

namespace {

BootContext process_context(AppHandle& app, AppState& state) {
  return BootContext{app, state, [](std::string_view name) { boot_mark_phase(name); }};
}

void run_logging_failure(BootGroup group, AppHandle& app, AppState& state) {
  BootContext context = process_context(app, state);
  if (auto done = run_boot_group(group, boot_steps(), context); !done)
    log::error(kTarget, "[BOOT] a start-up step failed: {}", done.error().message);
}

} // namespace

void start_upkeep(AppHandle& app, AppState& state) { run_logging_failure(Upkeep, app, state); }

Status start_core_services(AppHandle& app, AppState& state) {
  BootContext context = process_context(app, state);
  return run_boot_group(Core, boot_steps(), context);
}

Status start_integration(AppHandle& app, AppState& state) {
  BootContext context = process_context(app, state);
  return run_boot_group(Integration, boot_steps(), context);
}

void start_late_tasks(AppHandle& app, AppState& state) { run_logging_failure(Late, app, state); }

} // namespace vorma::app::boot
