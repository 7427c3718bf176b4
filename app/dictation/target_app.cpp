// Stand-in bodies; the target application is built next.
#include "app/dictation/target_app.h"

namespace vorma::app::dictation {

std::shared_ptr<input::DesktopWindows> desktop_windows(AppHandle&) {
  return input::unavailable_desktop("not built yet");
}
std::optional<std::uint32_t> foreground_target_pid(input::DesktopWindows&) { return std::nullopt; }
std::optional<std::string> path_file_name(std::string_view) { return std::nullopt; }
std::optional<DictationTarget> target_for_pid(std::uint32_t) { return std::nullopt; }
std::optional<DictationTarget> frontmost_target(input::DesktopWindows&) { return std::nullopt; }
std::optional<input::WindowId> find_target_window(input::DesktopWindows&, std::string_view) {
  return std::nullopt;
}
std::vector<DictationTarget> list_running_apps(input::DesktopWindows&) { return {}; }
EffectiveDictationSettings resolve_app_settings(const settings::Settings&, const std::string*) {
  return {};
}
std::optional<std::string> find_cleanup_prompt(const settings::Settings&,
                                               const std::optional<std::string>&) {
  return std::nullopt;
}
PanelChoices panel_choices(const EffectiveDictationSettings&, std::optional<DictationVariant>,
                           std::optional<DictationDestination>, settings::DictationPanelMode mode) {
  return PanelChoices{.panel_mode = mode};
}
TargetView target_view(const DictationTarget& target, bool focused) {
  return TargetView{.name = target.name, .icon = target.icon, .focused = focused};
}
ActiveControls controls_of(const PanelChoices& c, std::optional<TargetView> target) {
  return ActiveControls{.target = std::move(target),
                        .variant = c.variant,
                        .destination = c.destination,
                        .can_refine = c.can_refine,
                        .panel_mode = c.panel_mode};
}
std::optional<std::string> recording_meeting_id(AppHandle&) { return std::nullopt; }

} // namespace vorma::app::dictation
