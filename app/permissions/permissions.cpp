#include "app/permissions/permissions.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "platform/shell/opener.h"
#include "platform/shell/privacy_settings.h"
#include "vorma-core/log.h"

namespace vorma::app::permissions {

namespace {

constexpr std::string_view kTarget = "vorma_app::permissions";

// What a button asked for: as the log names it, and as the user reads it.
struct SettingsAsked {
  std::string_view logged; // "mic"
  std::string_view shown;  // "the microphone"
};
constexpr SettingsAsked kMicSettings{"mic", "the microphone"};
constexpr SettingsAsked kSystemAudioSettings{"system audio", "system audio"};

// Both buttons lead to the one page: the desktop keeps the sound server's
// monitor under the microphone's privacy switch, if it has one at all. A
// failure is logged and answered, so that the page can tell the user.
CommandResult open_privacy_page(CommandContext& call, SettingsAsked asked) {
  const auto opener = call.app().managed<shell::Opener>();
  const Status opened = opener ? opener->open_privacy_settings() : fail("no opener in this build");
  if (opened) return Json(nullptr);
  const std::string& cause = opened.error().message;
  log::error(kTarget, "Failed to open {} settings: {}", asked.logged, cause);
  if (cause == shell::kNoPrivacySettings)
    return fail("This desktop has no settings page for {}.", asked.shown);
  return fail(cause);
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
  return open_privacy_page(call, kMicSettings);
}

CommandResult permissions_open_system_audio_settings_command(CommandContext& call) {
  return open_privacy_page(call, kSystemAudioSettings);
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
