/*
 * Builds the whole application state in one straight pass and hands it back with the engine and a
 * flag for a staged restart. Each step fills fields of one shared AppState that later steps read,
 * so the order matters: folders, credential store and database first, then settings, session,
 * engine and model server, and last the calendars, assistant, downloads, sync and playback. A
 * failure in a step the run cannot do without returns at once and drops what was built; others are
 * logged or ignored and the build goes on.
 */
#include "app/boot/build_state.h"

#include <chrono>
#include <system_error>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/windows_host.h"
#include "app/audio_playback/system_playback.h"
#include "app/boot/perf.h"
#include "app/calendar/registry.h"
#include "app/database/pool.h"
#include "app/device_capabilities/device_capabilities.h"
#include "app/download/download_manager.h"
#include "app/download/models_root.h"
#include "app/engine/import/interrupted_imports.h"
#include "app/engine/import/replaced_import.h"
#include "app/engine/in_process/in_process_engine.h"
#include "app/frame/data_dir.h"
#include "app/frame/shutdown_processes.h"
#include "app/llm/llm_server.h"
#include "app/meetings/recovery.h"
#include "app/session/session.h"
#include "app/settings/load.h"
#include "app/settings/secret_store.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/matcher.h"
#include "app/speaker/voiceref_shards.h"
#include "app/sync/endpoint/sync_endpoint.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/group_side.h"
#include "app/sync/group/roster_flow.h"
#include "app/sync/lifecycle/forget_sync_data.h"
#include "app/sync/lifecycle/retirement.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/real/sync_service.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {
constexpr std::string_view kTarget = "vorma_app::state";
using Clock = std::chrono::steady_clock;

std::string since(Clock::time_point start) {
  return duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start));
}

Status create_folder(const std::filesystem::path& path, std::string_view what) {
  // With an error code the calls do not throw: every outcome, the not-a-folder case included, ends
  // up in `ec` and leaves through the one message below. A folder that is already there is no
  // error.
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // create_directories is quiet about an existing non-folder in the last place.
  if (!ec && !std::filesystem::is_directory(path, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return fail("Failed to create {} directory: {}", what, ec.message());
  return {};
}

// A private folder's creation in the start-up's words.
Status folder_status(Status made, std::string_view what) {
  // Takes a creation already done elsewhere and rewords only its failure, so that a private
  // folder's error reads like create_folder's: "voicerefs" gives "Failed to create voicerefs
  // directory: " and the cause.
  if (!made) return fail("Failed to create {} directory: {}", what, made.error().message);
  return {};
}
// The one sync core of the run behind its service, over the library, the
// credential store and the sync server; its engine opens on first use.
std::shared_ptr<sync::SyncService> build_sync_service(const AppState& state) {
  // One endpoint serves both sides: it is copied into the engine's setup first and moved into the
  // core last, so the copy has to stay ahead of the move.
  auto endpoint = sync::sync_endpoint();
  auto engines = std::make_shared<sync::EngineSlot>(
      sync::EngineSetup{.data_dir = state.data_dir,
                        .db = state.db,
                        .credentials = state.secrets->shared_credentials(),
                        .endpoint = endpoint,
                        .make_mailbox = {},
                        .collector_hooks = {.reconcile_roster = sync::reconcile_roster_hook,
                                            .forget_sync_data = sync::forget_sync_data,
                                            .retire_groups = sync::retire_pending_groups}});
  return sync::make_sync_service(
      sync::SyncCore::create(sync::SyncCoreParts{.data_dir = state.data_dir,
                                                 .db = state.db,
                                                 .credentials = state.secrets->shared_credentials(),
                                                 .engines = engines,
                                                 .endpoint = std::move(endpoint),
                                                 .group = sync::make_pairing_group_side()}));
}
} // namespace

Result<BuiltState> build_app_state(const std::filesystem::path& data_dir,
                                   std::shared_ptr<AssistantDictationView> dictation,
                                   std::shared_ptr<CompanionListener> companion) {
  const auto started = Clock::now();
  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  state->audio_dir = data_dir / "audio";
  state->media_dir = data_dir / "media";
  state->voicerefs_dir = data_dir / "voicerefs";

  // The data folder and the voice-reference audio are the user's alone: made 0700.
  VORMA_TRY(folder_status(create_private_folder(data_dir), "data"));
  // These two get default permissions; they lie inside the data folder, already restricted above,
  // which must therefore come first.
  for (const auto& [path, what] :
       {std::pair{state->audio_dir, "audio"}, std::pair{state->media_dir, "media"}}) {
    VORMA_TRY(create_folder(path, what));
  }
  VORMA_TRY(folder_status(speaker::ensure_voicerefs_dir(state->voicerefs_dir), "voicerefs"));

  // Made before the settings, the calendars and the sync service, which all take their credentials
  // from it.
  state->secrets =
      std::make_shared<settings::SecretStore>(credentials::make_secret_service_store());
  boot_mark_phase("state_secret_store");

  const auto db_started = Clock::now();
  VORMA_ASSIGN_OR_RETURN(auto db, database::open_library_database(data_dir));
  state->db = std::move(db);
  log::info(kTarget, "[TIMING] database open + migrations completed in {}", since(db_started));
  // A drop of a replaced import that the previous run began ends before
  // anything looks at meetings or folders without a row.
  if (auto dropped = engine::finish_dropped_imports(*state->db, state->audio_dir); !dropped)
    log::error(kTarget, "{}", dropped.error().message);
  // Before the unfinished meetings are ended: a cut-short import is no meeting.
  // A failure only costs the marking (recovery then ends it as a recovered
  // import, with what it holds), so start-up goes on.
  if (auto marked = engine::fail_interrupted_imports(*state->db); !marked)
    log::error(kTarget, "{}", marked.error().message);
  // Unlike the two steps above, a failure here stops start-up.
  VORMA_TRY(meetings::recover_unfinished_meetings(*state->db));
  boot_mark_phase("state_db");

  // Holds a meeting's id when a restart is still to be resumed, and nothing otherwise. The session
  // registry does not exist yet, so the id is kept until that is built and is staged further down.
  VORMA_ASSIGN_OR_RETURN(auto restarting, meetings::finalize_expired_restart(*state->db));
  if (restarting)
    log::info(kTarget, "Found restarting meeting {} — staging for restart recovery", *restarting);

  const auto settings_started = Clock::now();
  state->settings = settings::load_settings(data_dir, state->secrets->credentials());
  boot_mark_phase("state_settings");
  log::info(kTarget, "[TIMING] settings store init completed in {}", since(settings_started));

  state->session = std::make_shared<session::SessionRegistry>();
  // The engine works on the same session registry the state holds, so the registry is made first.
  // After this line `engine` is a variable, yet `engine::` still finds the namespace, because
  // lookup before `::` passes over variables.
  auto engine = engine::create_engine(state->session);
  // Probed before the model server, whose memory figure is worked out from total_ram_gb.
  state->capabilities = device::device_capabilities_probe();
  state->local_model = std::make_shared<llm::LlamaServer>(llm::LlamaServerOptions{
      .models_root = models_root(data_dir),
      .total_memory_mib = llm::total_memory_mib(state->capabilities.total_ram_gb)});
  state->spawned_work = std::make_shared<SpeechEngineWork>(engine, state->local_model);
  boot_mark_phase("state_engine");

  // Both matchers start empty (a session start fills them); the loads still
  // log the stored total.
  const auto matchers_started = Clock::now();
  speaker::load_matcher_references(*state->active_matcher, *state->db, {});
  speaker::load_matcher_references(*state->candidate_matcher, *state->db, {});
  boot_mark_phase("state_matchers");
  log::info(kTarget, "[TIMING] active/candidate matcher load completed in {}",
            since(matchers_started));

  log::info(kTarget, "Mic permission status: {}", state->mic_permission_status.get());
  log::info(kTarget, "System audio permission status: {}",
            state->system_audio_permission_status.get());
  log::info(kTarget, "Screen recording permission status: {}",
            state->screen_recording_permission_status.get());
  boot_mark_phase("state_permissions");

  if (restarting) session::stage_restart_recovery(*state->session, *restarting);
  log::info(kTarget, "[TIMING] AppState::new() completed in {}", since(started));

  boot_mark_phase("state_capabilities");

  const auto models = models_root(data_dir);
  // A models folder that cannot be made does not stop start-up: the error code is never looked at,
  // and it also keeps create_directories from throwing for that failure.
  std::error_code ignored;
  std::filesystem::create_directories(models, ignored);

  state->calendars =
      calendar::load_calendar_registry(*state->db, state->secrets->shared_credentials());
  // One snapshot feeds both switches, so they come from the same version of the settings.
  const auto snapshot = state->settings->snapshot();
  state->assistant = AssistantHost::create(
      std::move(dictation), // none: dictation never refuses
      AssistantSwitches{snapshot->experimental.assistant, snapshot->agent_window_enabled},
      [](std::shared_ptr<AssistantDictationView>, std::shared_ptr<WakeSignal> host_tick) {
        return std::make_shared<agent_window::AssistantWindows>(std::move(host_tick));
      },
      std::move(companion));
  state->downloads = build_download_manager(models);

  // Reads data_dir, db and secrets from the state, so it can run only once those are filled.
  state->sync = build_sync_service(*state);

  // The last step that can fail: an error here throws away an otherwise finished state, and the
  // caller gets no partly built one.
  auto playback = audio_playback::spawn_system_playback();
  if (!playback) return fail("spawn playback executor thread");
  state->playback = std::move(*playback);
  boot_mark_phase("state_done");
  // The engine is shared: spawned_work was given it too, while this pointer goes out for
  // registering. The flag is true exactly when a restart was staged above.
  return BuiltState{std::move(state), std::move(engine), restarting.has_value()};
}

} // namespace vorma::app::boot
