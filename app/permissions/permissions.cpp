#include "app/permissions/permissions.h"

#include "app/frame/state.h"
#include "vorma-core/log.h"

namespace vorma::app::permissions {

namespace {

constexpr std::string_view kTarget = "vorma_app::permissions";
// Why no page opens: the desktop keeps no per-application microphone switch.
constexpr std::string_view kNoPrivacyPage =
    "this desktop has no privacy settings for the microphone";

} // namespace

OrderedJson permission_status_report(const AppState& state) {
  return OrderedJson{{"microphone", state.mic_permission_status.get()},
                     {"systemAudio", state.system_audio_permission_status.get()},
                     {"accessibility", "authorized"},
                     {"screenRecording", state.screen_recording_permission_status.get()}};
}

CommandResult permissions_request_mic_access_command(CommandContext& call) {
  VORMA_TRY(call.state());
  return Json(true);
}

CommandResult permissions_request_system_audio_access_command(CommandContext& call) {
  VORMA_TRY(call.state());
  return Json(true);
}

CommandResult permissions_open_mic_settings_command(CommandContext&) {
  log::error(kTarget, "Failed to open mic settings: {}", kNoPrivacyPage);
  return Json(nullptr);
}

CommandResult permissions_open_system_audio_settings_command(CommandContext&) {
  log::error(kTarget, "Failed to open system audio settings: {}", kNoPrivacyPage);
  return Json(nullptr);
}

CommandResult permissions_open_screen_recording_settings_command(CommandContext&) {
  log::warn(kTarget, "No screen recording settings URL for this platform");
  return Json(nullptr);
}

CommandResult permissions_get_engine_status_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  return permission_status_report(*state);
}

CommandResult permissions_recheck_command(CommandContext& call) {
  return permissions_get_engine_status_command(call);
}

} // namespace vorma::app::permissions
