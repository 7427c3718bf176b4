#include "app/permissions/permissions.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "platform/shell/opener.h"
#include "vorma-core/log.h"

namespace vorma::app::permissions {

namespace {

constexpr std::string_view kTarget = "vorma_app::permissions";

// Both buttons lead to the one page: the desktop keeps the sound server's
// monitor under the microphone's privacy switch, if it has one at all.
void open_privacy_page(CommandContext& call, std::string_view which) {
  const auto opener = call.app().managed<shell::Opener>();
  const Status opened = opener ? opener->open_privacy_settings() : fail("no opener in this build");
  if (!opened) log::error(kTarget, "Failed to open {} settings: {}", which, opened.error().message);
}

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

CommandResult permissions_open_mic_settings_command(CommandContext& call) {
  open_privacy_page(call, "mic");
  return Json(nullptr);
}

CommandResult permissions_open_system_audio_settings_command(CommandContext& call) {
  open_privacy_page(call, "system audio");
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
