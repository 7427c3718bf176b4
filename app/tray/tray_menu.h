// The tray menu: rebuilt as a whole from the current state for one status
// code (0 starting up, 1 loading models, 2 ready, 3 recording) and put on the
// icon in place of the old one. `compose_tray_menu` lays the items out from
// plain inputs; `rebuild_tray_menu` gathers those inputs from the application.
//
//   Status set = tray->set_menu(rebuild_tray_menu(app, EngineStatus::Ready));
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/database/neighbours.h"
#include "app/tray/tray_tracker.h"
#include "platform/shell/shell.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::meetings {
struct Meeting;
}

namespace vorma::app::tray {

using database::EngineStatus;

// Item ids; the two prefixed ones carry a meeting id after the prefix.
inline constexpr std::string_view kItemStatus = "status";
inline constexpr std::string_view kItemStartMeeting = "start-meeting";
inline constexpr std::string_view kItemJoinEventPrefix = "join-event:";
inline constexpr std::string_view kItemRecordEventPrefix = "record-event:";
inline constexpr std::string_view kItemStartFresh = "start-fresh";
inline constexpr std::string_view kItemStopMeeting = "stop-meeting";
inline constexpr std::string_view kItemCopyCallLink = "copy-call-link";
inline constexpr std::string_view kItemShowWindow = "show-window";
inline constexpr std::string_view kItemPreferences = "preferences";
inline constexpr std::string_view kItemHelp = "help";
inline constexpr std::string_view kItemAgentWindow = "agent-window";
inline constexpr std::string_view kItemAgentKeep = "agent-keep";
inline constexpr std::string_view kItemAgentShow = "agent-show";
inline constexpr std::string_view kItemAgentHide = "agent-hide";
inline constexpr std::string_view kItemRestart = "restart";
inline constexpr std::string_view kItemQuit = "quit";

// A scheduled meeting the ready menu offers to record.
struct TrayCandidate {
  std::string meeting_id;
  std::string title;
  bool joinable = false;
};

struct TrayAssistantItems {
  bool available = false;
  bool enabled = false;        // agentWindowEnabled
  bool keep_on_screen = false; // agentWindowKeepOnScreen
  bool ear_shown = false;
  bool live_meeting_has_assistant = false;
};

struct TrayMenuInputs {
  EngineStatus status = EngineStatus::StartingUp;
  // Told in the status line only while starting up: until the speech models
  // are there, that is what the engine waits for.
  SpeechModels speech_models = SpeechModels::NothingToTell;
  // Ready: in the order offered; empty also while the state is not built.
  std::vector<TrayCandidate> candidates;
  // Recording: the live meeting has a join link.
  bool live_join_link = false;
  bool update_staged = false;
  TrayAssistantItems assistant;
};

std::vector<shell::TrayMenuItem> compose_tray_menu(const TrayMenuInputs& inputs);

// A candidate's label title: its title, or "Scheduled meeting" without one.
std::string candidate_title(const meetings::Meeting& meeting);

// Whether the meeting's call can be joined at `now`: it has a link, is still
// 'scheduled', and its planned end (or its start + 3600 s) lies after `now`.
bool joinable_now(const meetings::Meeting& meeting, double now);

// The menu for `status` from the current state. For the Recording menu it
// stores in the tray's record whether the call link was offered. Reads the
// library (blocking).
std::vector<shell::TrayMenuItem> rebuild_tray_menu(AppHandle& app, EngineStatus status);

} // namespace vorma::app::tray
