#include "app/tray/tray_menu.h"

#include <utility>

#include "app/engine/persistence/prompt_candidates.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting.h"
#include "app/meetings/meeting_join.h"
#include "app/settings/agent_identity.h"
#include "app/settings/store.h"
#include "app/tray/tray_assistant.h"
#include "app/tray/tray_downloads.h"
#include "app/tray/tray_tracker.h"
#include "app/updater/pending_update.h"
#include "vorma-core/clock.h"

namespace vorma::app::tray {

namespace {

// A meeting without a planned end counts as an hour long.
constexpr double kAssumedMeetingSeconds = 3600.0;

shell::TrayMenuItem text_item(std::string_view id, std::string label, bool enabled = true) {
  return shell::TrayMenuItem{.id = std::string(id), .label = std::move(label), .enabled = enabled};
}

shell::TrayMenuItem check_item(std::string_view id, std::string label, bool checked) {
  shell::TrayMenuItem item = text_item(id, std::move(label));
  item.checkable = true;
  item.checked = checked;
  return item;
}

shell::TrayMenuItem separator() {
  shell::TrayMenuItem item;
  item.separator = true;
  return item;
}

std::string starting_up_text(SpeechModels speech_models) {
  switch (speech_models) {
  case SpeechModels::Downloading: return "Transcription models are downloading\u2026";
  case SpeechModels::Missing: return "Transcription models are missing \u2014 open vorma to retry";
  case SpeechModels::NothingToTell: break;
  }
  return "vorma is starting up\u2026";
}

std::string status_text(EngineStatus status, SpeechModels speech_models) {
  switch (status) {
  case EngineStatus::StartingUp: return starting_up_text(speech_models);
  case EngineStatus::LoadingModels: return "vorma is loading models\u2026";
  case EngineStatus::Ready: return "vorma is ready";
  case EngineStatus::Recording: return "vorma is recording";
  }
  return "vorma is starting up\u2026";
}

void add_recording_items(std::vector<shell::TrayMenuItem>& menu, const TrayMenuInputs& in) {
  switch (in.status) {
  case EngineStatus::StartingUp:
  case EngineStatus::LoadingModels:
    menu.push_back(text_item(kItemStartMeeting, "Start recording", false));
    return;
  case EngineStatus::Ready:
    if (in.candidates.empty()) {
      menu.push_back(text_item(kItemStartMeeting, "Start recording"));
      return;
    }
    for (const TrayCandidate& candidate : in.candidates) {
      if (candidate.joinable)
        menu.push_back(text_item(std::string(kItemJoinEventPrefix) + candidate.meeting_id,
                                 "Join and record " + candidate.title));
      menu.push_back(text_item(std::string(kItemRecordEventPrefix) + candidate.meeting_id,
                               "Record " + candidate.title));
    }
    menu.push_back(text_item(kItemStartFresh, "Start new recording"));
    return;
  case EngineStatus::Recording:
    menu.push_back(text_item(kItemStopMeeting, "Stop recording"));
    if (in.live_join_link) menu.push_back(text_item(kItemCopyCallLink, "Copy call link"));
    return;
  }
}

void add_assistant_items(std::vector<shell::TrayMenuItem>& menu, const TrayAssistantItems& in) {
  if (!in.available) return;
  menu.push_back(check_item(kItemAgentWindow, "Assistant", in.enabled));
  if (!in.enabled) return;
  menu.push_back(check_item(kItemAgentKeep, "Keep assistant on screen", in.keep_on_screen));
  if (!in.ear_shown)
    menu.push_back(text_item(kItemAgentShow, "Show assistant"));
  else if (!in.live_meeting_has_assistant)
    menu.push_back(text_item(kItemAgentHide, "Hide until the next meeting"));
}

std::vector<TrayCandidate> ready_candidates(const AppState& state) {
  if (!state.db || !state.settings) return {};
  const double now = now_seconds();
  std::vector<TrayCandidate> out;
  for (const meetings::Meeting& row :
       engine::prompt_candidates(*state.db, now, *state.settings->snapshot()))
    out.push_back({row.id, candidate_title(row), joinable_now(row, now)});
  return out;
}

TrayAssistantItems assistant_items(AppHandle& app, const AppState* state) {
  TrayAssistantItems out;
  auto view = tray_assistant_view(app);
  out.available = view->available();
  if (!out.available || !state || !state->settings) return out;
  const auto settings = state->settings->snapshot();
  out.enabled = settings->agent_window_enabled;
  out.keep_on_screen = settings->agent_window_keep_on_screen;
  if (!out.enabled) return out;
  out.ear_shown = view->ear_shown();
  if (out.ear_shown)
    if (auto live = database::active_meeting_id_of_app(app))
      out.live_meeting_has_assistant = meeting_assistant(app, live).has_value();
  return out;
}

} // namespace

std::vector<shell::TrayMenuItem> compose_tray_menu(const TrayMenuInputs& in) {
  std::vector<shell::TrayMenuItem> menu;
  menu.push_back(text_item(kItemStatus, status_text(in.status, in.speech_models), false));
  menu.push_back(separator());
  add_recording_items(menu, in);
  menu.push_back(separator());
  menu.push_back(text_item(kItemShowWindow, "Show vorma"));
  menu.push_back(text_item(kItemPreferences, "Settings\u2026"));
  menu.push_back(text_item(kItemHelp, "Get help\u2026"));
  menu.push_back(separator());
  add_assistant_items(menu, in.assistant);
  menu.push_back(
      text_item(kItemRestart, in.update_staged ? "Update and restart" : "Restart vorma"));
  menu.push_back(text_item(kItemQuit, "Quit vorma"));
  return menu;
}

std::string candidate_title(const meetings::Meeting& meeting) {
  return meeting.title.value_or("Scheduled meeting");
}

bool joinable_now(const meetings::Meeting& meeting, double now) {
  if (!meeting.meeting_url || meeting.meeting_url->empty()) return false;
  if (meeting.state != "scheduled") return false;
  // A scheduled row keeps its planned end in `endedAt`.
  const double end = meeting.ended_at.value_or(meeting.started_at + kAssumedMeetingSeconds);
  return end > now;
}

std::vector<shell::TrayMenuItem> rebuild_tray_menu(AppHandle& app, EngineStatus status) {
  auto state = app.state();
  TrayMenuInputs in;
  in.status = status;
  if (status == EngineStatus::StartingUp) in.speech_models = speech_models_now(app);
  if (status == EngineStatus::Ready && state) in.candidates = ready_candidates(*state);
  if (status == EngineStatus::Recording) {
    in.live_join_link = meetings::load_tray_join_context(app);
    if (auto tracker = app.managed<TrayTracker>())
      tracker->set_copy_link_offered(in.live_join_link);
  }
  if (auto pending = app.managed<updater::PendingUpdateVersion>())
    in.update_staged = pending->get().has_value();
  in.assistant = assistant_items(app, state.get());
  return compose_tray_menu(in);
}

} // namespace vorma::app::tray
