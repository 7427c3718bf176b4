// Which application a dictation types into and what applies to it: the
// frontmost application of another process, the window of a known
// application, the switchable applications for the settings screen, the
// settings after the user's per-application overrides, and the panel's
// choices that follow from them.
//
//   auto target = frontmost_target(app);                     // none: this program or nothing
//   auto effective = resolve_app_settings(*settings, target ? &target->app_id : nullptr);
//   PanelChoices choices = panel_choices(effective, variant_choice, destination_choice, mode);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dictation/dictation_manager.h"
#include "app/dictation/dictation_target.h"
#include "platform/input/desktop_windows.h"

namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::dictation {

struct EffectiveDictationSettings {
  std::optional<std::string> cleanup_profile_id;
  std::optional<std::string> cleanup_prompt; // the prompt's body, untrimmed
  bool cleanup_enabled = false;
  bool auto_paste = false;
  bool operator==(const EffectiveDictationSettings&) const = default;
};

struct PanelChoices {
  DictationVariant variant = DictationVariant::AsSpoken;
  DictationDestination destination = DictationDestination::Clipboard;
  bool can_refine = false;
  settings::DictationPanelMode panel_mode = settings::DictationPanelMode::Full;
  bool operator==(const PanelChoices&) const = default;
};

// The desktop registered on `app`, or the unavailable one.
std::shared_ptr<input::DesktopWindows> desktop_windows(AppHandle& app);

// The process of the foreground window; none without one, for pid 0 and for
// this program.
std::optional<std::uint32_t> foreground_target_pid(input::DesktopWindows& desktop);
// The lower-cased file name after the last '/' or '\'; none when empty.
std::optional<std::string> path_file_name(std::string_view path);
// The application of a process from its executable; none when unreadable.
std::optional<DictationTarget> target_for_pid(std::uint32_t pid);
// The application of the foreground window of another process, or none.
std::optional<DictationTarget> frontmost_target(input::DesktopWindows& desktop);
// The first switchable window of a process with that app id.
std::optional<input::WindowId> find_target_window(input::DesktopWindows& desktop,
                                                  std::string_view app_id);
// One entry per app id, in stacking order, this program left out.
std::vector<DictationTarget> list_running_apps(input::DesktopWindows& desktop);

EffectiveDictationSettings resolve_app_settings(const settings::Settings& settings,
                                                const std::string* app_id);
std::optional<std::string> find_cleanup_prompt(const settings::Settings& settings,
                                               const std::optional<std::string>& id);
PanelChoices panel_choices(const EffectiveDictationSettings& effective,
                           std::optional<DictationVariant> variant_choice,
                           std::optional<DictationDestination> destination_choice,
                           settings::DictationPanelMode panel_mode);
TargetView target_view(const DictationTarget& target, bool focused);
// The panel's controls from the choices and the target.
ActiveControls controls_of(const PanelChoices& choices, std::optional<TargetView> target);

// The meeting being recorded, only for a live recording (not an import, not
// still starting).
std::optional<std::string> recording_meeting_id(AppHandle& app);

} // namespace vorma::app::dictation
