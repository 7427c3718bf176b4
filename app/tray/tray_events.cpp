#include "app/tray/tray_events.h"

#include <utility>

#include "app/boot/window.h"
#include "app/calendar/join_links.h"
#include "app/database/invalidation.h"
#include "app/database/neighbours.h"
#include "app/engine/commands/start_commands.h"
#include "app/engine/persistence/meeting_start.h"
#include "app/engine/persistence/prompt_candidates.h"
#include "app/frame/app_handle.h"
#include "app/frame/exit.h"
#include "app/frame/restart.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/recording/hotkey.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/tray/tray_assistant.h"
#include "app/tray/tray_menu.h"
#include "vorma-core/clock.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::tray {

namespace {

constexpr std::string_view kTarget = "vorma_app::tray";
constexpr std::string_view kRecordingTarget = "vorma_app::recording";

std::optional<std::string> after_prefix(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  return std::string(id.substr(prefix.size()));
}

void record_scheduled(AppHandle& app, std::string meeting_id) {
  (void)engine::start_recording_scheduled(app, std::move(meeting_id));
}

// Whether the meeting's call can still be joined now, read again at the click.
bool still_joinable(AppHandle& app, std::string_view meeting_id) {
  auto state = app.state();
  if (!state || !state->db || !state->settings) return false;
  const auto settings = state->settings->snapshot();
  const double now = now_seconds();
  if (!engine::revalidate_prompt_candidate(*state->db, now, meeting_id,
                                           settings->calendar.visibility,
                                           engine::viewed_meeting_id(*state)))
    return false;
  auto row = meetings::fetch_meeting(*state->db, meeting_id);
  return row && *row && joinable_now(**row, now);
}

// On the blocking pool.
void join_and_record(AppHandle& app, std::string meeting_id) {
  if (auto state = app.state(); state && state->recording) state->recording->start_intent.note();
  if (!still_joinable(app, meeting_id)) {
    log::info(kTarget, "Tray: {} no longer joinable at click; recording without joining",
              meeting_id);
    record_scheduled(app, std::move(meeting_id));
    return;
  }
  log::info(kTarget, "Tray: join and record scheduled event {}", meeting_id);
  (void)engine::start_recording_for_meeting(app, meeting_id, engine::StartOrigin::UserJoin);
  app.runtime().spawn([&app, meeting_id = std::move(meeting_id)] {
    if (auto opened = calendar::open_join_link(app, meeting_id); !opened)
      log::warn(kTarget, "Tray: opening the call link failed: {}", opened.error().message);
  });
}

void copy_call_link(AppHandle& app) {
  auto meeting_id = database::active_meeting_id_of_app(app);
  if (!meeting_id) {
    log::info(kTarget, "Tray: copy call link with no live meeting");
    return;
  }
  recording::spawn_copy_call_link(app, std::move(*meeting_id));
}

void off_ui(AppHandle& app, std::function<void(AppHandle&)> work) {
  app.runtime().spawn_blocking([&app, work = std::move(work)] { work(app); });
}

Result<settings::SettingsChange> flip(AppHandle& app, bool settings::Settings::*field) {
  auto state = app.state();
  if (!state || !state->settings) return fail("App state unavailable");
  settings::SettingsStore& store = *state->settings;
  auto change = store.update_with([field](const settings::Settings& current) {
    settings::Settings next = current;
    next.*field = !(current.*field);
    return Result<settings::Settings>(std::move(next));
  });
  if (change)
    settings::commit_settings_change(app, *change);
  else if (auto sent = settings::emit_settings_changed(app, *store.snapshot()); !sent)
    log::warn(kTarget, "settings:changed not sent: {}", sent.error().message);
  return change;
}

} // namespace

void on_tray_menu_event(AppHandle& app, std::string_view item_id) {
  if (auto meeting_id = after_prefix(item_id, kItemJoinEventPrefix)) {
    off_ui(app, [id = std::move(*meeting_id)](AppHandle& a) { join_and_record(a, id); });
  } else if (auto meeting_id = after_prefix(item_id, kItemRecordEventPrefix)) {
    log::info(kTarget, "Tray: record scheduled event {}", *meeting_id);
    off_ui(app, [id = std::move(*meeting_id)](AppHandle& a) { record_scheduled(a, id); });
  } else if (item_id == kItemStartMeeting) {
    off_ui(app, [](AppHandle& a) { (void)engine::start_recording_adhoc(a); });
  } else if (item_id == kItemStartFresh) {
    log::info(kTarget, "Tray: start new (ad-hoc) recording");
    off_ui(app, [](AppHandle& a) { (void)engine::start_recording_fresh(a); });
  } else if (item_id == kItemStopMeeting) {
    log::info(kRecordingTarget, "Stop requested: tray menu");
    off_ui(app, [](AppHandle& a) { recording::tray_stop_recording(a); });
  } else if (item_id == kItemCopyCallLink) {
    copy_call_link(app);
  } else if (item_id == kItemShowWindow) {
    boot::ensure_main_window_on_screen(app.shell());
  } else if (item_id == kItemPreferences) {
    navigate_settings(app, std::nullopt);
  } else if (item_id == kItemHelp) {
    navigate_settings(app, "Help");
  } else if (item_id == kItemAgentWindow) {
    off_ui(app, [](AppHandle& a) { (void)toggle_assistant_window(a); });
  } else if (item_id == kItemAgentKeep) {
    off_ui(app, [](AppHandle& a) { (void)toggle_keep_assistant_on_screen(a); });
  } else if (item_id == kItemAgentShow) {
    tray_assistant_view(app)->presence_show(app, true);
  } else if (item_id == kItemAgentHide) {
    tray_assistant_view(app)->presence_hide(app);
  } else if (item_id == kItemRestart) {
    schedule_restart(app);
  } else if (item_id == kItemQuit) {
    request_exit(app, 0);
  }
}

void navigate_settings(AppHandle& app, std::optional<std::string> section) {
  boot::ensure_main_window_on_screen(app.shell());
  const Json payload = section ? Json(std::move(*section)) : Json(nullptr);
  if (auto sent = database::emit_to_windows(app, "settings:navigate", payload); !sent)
    log::warn(kTarget, "settings:navigate not sent: {}", sent.error().message);
}

Result<settings::SettingsChange> toggle_assistant_window(AppHandle& app) {
  return flip(app, &settings::Settings::agent_window_enabled);
}

Result<settings::SettingsChange> toggle_keep_assistant_on_screen(AppHandle& app) {
  return flip(app, &settings::Settings::agent_window_keep_on_screen);
}

void report_settings_persist_failure(AppHandle& app, const std::string& message) {
  if (auto sent = database::emit_to_windows(app, "settings:persist-failed", Json(message)); !sent)
    log::warn(kTarget, "settings:persist-failed not sent: {}", sent.error().message);
}

} // namespace vorma::app::tray
