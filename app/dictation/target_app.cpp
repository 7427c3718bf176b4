/*
 * Works out which application a dictation goes to and which clean-up, paste and panel choices
 * apply there. A window gives a process id, the id an executable path, and the path a lower-cased
 * app id that serves as the key from then on. Functions that need an application from a window
 * take the pid lookup as a parameter, and short overloads pass in the one that reads real
 * processes. The app id then selects the user's override, and the merged settings decide the
 * panel's defaults. recording_meeting_id stands apart and reads the session under its lock.
 */
#include "app/dictation/target_app.h"

#include <unistd.h>

#include <map>
#include <set>
#include <utility>

#include "app/dictation/internal/target_lookup.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "platform/process/exe_path.h"

namespace vorma::app::dictation {

namespace {

constexpr std::string_view kExe = ".exe";

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of a UTF-8
// name pass through whole.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits on both separators, since a path may come from either system. The result is a view into
// `path` and lives no longer than it; "/usr/bin/" gives an empty view.
std::string_view file_part(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

// A window walk asks for the same process many times; each answer reads /proc.
class CachedLookup {
public:
  explicit CachedLookup(const TargetLookup& lookup) : lookup_(lookup) {}
  // Failed lookups are stored too, so a process that can't be read is tried once per walk. The
  // returned reference stays valid while the cache lives, because map nodes don't move on
  // insertion and nothing is erased.
  const std::optional<DictationTarget>& operator()(std::uint32_t pid) {
    auto it = seen_.find(pid);
    if (it == seen_.end()) it = seen_.emplace(pid, lookup_(pid)).first;
    return it->second;
  }

private:
  // Held by reference, so the lookup passed in must outlive the cache.
  const TargetLookup& lookup_;
  std::map<std::uint32_t, std::optional<DictationTarget>> seen_;
};

const TargetLookup& default_lookup() {
  static const TargetLookup lookup = [](std::uint32_t pid) { return target_for_pid(pid); };
  return lookup;
}

} // namespace

std::shared_ptr<input::DesktopWindows> desktop_windows(AppHandle& app) {
  if (auto desktop = app.managed<input::DesktopWindows>()) return desktop;
  return input::unavailable_desktop("no desktop connection");
}

std::optional<std::uint32_t> foreground_target_pid(input::DesktopWindows& desktop) {
  const auto window = desktop.foreground_window();
  if (!window) return std::nullopt;
  const auto pid = desktop.window_pid(*window);
  // Dropping our own pid here keeps this program from becoming the target when one of its own
  // windows has the focus.
  if (!pid || *pid == 0 || *pid == own_pid()) return std::nullopt;
  return pid;
}

std::optional<std::string> path_file_name(std::string_view path) {
  const std::string_view name = file_part(path);
  if (name.empty()) return std::nullopt;
  std::string lowered(name);
  for (char& c : lowered)
    c = ascii_lower(c);
  return lowered;
}

std::optional<DictationTarget> target_for_path(std::string_view path) {
  auto app_id = path_file_name(path);
  if (!app_id) return std::nullopt;
  std::string_view name = file_part(path);
  // The test runs on the lowered id, so "APP.EXE" also loses its suffix and is shown as "APP". The
  // size check keeps a file called just ".exe" from ending up with an empty name.
  if (app_id->ends_with(kExe) && name.size() > kExe.size()) name.remove_suffix(kExe.size());
  // `name` is a view into `path`, not into `app_id`, so moving the id out leaves it intact.
  return DictationTarget{.app_id = std::move(*app_id),
                         .name = std::string(name),
                         .icon = {},
                         .path = std::string(path)};
}

// Our own pid is accepted here; leaving this program out is up to the functions that walk or query
// windows.
std::optional<DictationTarget> target_for_pid(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  const auto path = process::process_exe_path(static_cast<pid_t>(pid));
  if (!path || path->empty()) return std::nullopt;
  return target_for_path(*path);
}

std::optional<DictationTarget> frontmost_target(input::DesktopWindows& desktop,
                                                const TargetLookup& lookup) {
  const auto pid = foreground_target_pid(desktop);
  if (!pid) return std::nullopt;
  return lookup(*pid);
}

std::optional<DictationTarget> frontmost_target(input::DesktopWindows& desktop) {
  return frontmost_target(desktop, default_lookup());
}

std::optional<input::WindowId> find_target_window(input::DesktopWindows& desktop,
                                                  std::string_view app_id,
                                                  const TargetLookup& lookup) {
  CachedLookup targets(lookup);
  for (const auto& window : desktop.top_level_windows()) {
    // Both pid checks must come before the lookup, which dereferences the pid. Unlike
    // list_running_apps, this walk does not skip our own process.
    if (!window.switchable || !window.pid || *window.pid == 0) continue;
    const auto& target = targets(*window.pid);
    if (target && same_app_id(target->app_id, app_id)) return window.id;
  }
  return std::nullopt;
}

std::optional<input::WindowId> find_target_window(input::DesktopWindows& desktop,
                                                  std::string_view app_id) {
  return find_target_window(desktop, app_id, default_lookup());
}

std::vector<DictationTarget> list_running_apps(input::DesktopWindows& desktop,
                                               const TargetLookup& lookup) {
  CachedLookup targets(lookup);
  std::set<std::string> seen;
  std::vector<DictationTarget> apps;
  for (const auto& window : desktop.top_level_windows()) {
    if (!window.switchable || !window.pid || *window.pid == 0 || *window.pid == own_pid()) continue;
    const auto& target = targets(*window.pid);
    // The id is recorded only when the lookup succeeded, and the first window of an app fixes its
    // place. Windows of editor, terminal, editor give two entries, editor then terminal.
    if (target && seen.insert(target->app_id).second) apps.push_back(*target);
  }
  return apps;
}

std::vector<DictationTarget> list_running_apps(input::DesktopWindows& desktop) {
  return list_running_apps(desktop, default_lookup());
}

// The first override that lists the app wins outright. Later ones naming the same app are not
// consulted, even for fields the first leaves unset. A null `app_id` means global settings
// throughout.
EffectiveDictationSettings resolve_app_settings(const settings::Settings& settings,
                                                const std::string* app_id) {
  const settings::DictationAppOverride* found = nullptr;
  if (app_id) {
    for (const auto& entry : settings.dictation_app_overrides) {
      for (const auto& app : entry.apps)
        if (same_app_id(app.app_id, *app_id)) {
          found = &entry;
          break;
        }
      // The inner break leaves only the app list; without this one a later override could replace
      // the match.
      if (found) break;
    }
  }
  // Each field falls back to the global value on its own.
  const auto prompt_id = found && found->cleanup_prompt_id ? found->cleanup_prompt_id
                                                           : settings.dictation_cleanup_prompt_id;
  // An override's prompt id replaces the global id before the lookup. If it names a missing prompt
  // or one of another kind, the result has no prompt rather than the global one.
  return EffectiveDictationSettings{
      .cleanup_profile_id = found && found->cleanup_profile_id
                                ? found->cleanup_profile_id
                                : settings.dictation_cleanup_profile_id,
      .cleanup_prompt = find_cleanup_prompt(settings, prompt_id),
      .cleanup_enabled = found && found->cleanup_enabled ? *found->cleanup_enabled
                                                         : settings.dictation_cleanup_enabled,
      .auto_paste = found && found->auto_paste ? *found->auto_paste : settings.dictation_auto_paste,
  };
}

std::optional<std::string> find_cleanup_prompt(const settings::Settings& settings,
                                               const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  for (const auto& prompt : settings.llm.prompts)
    if (prompt.id == *id && prompt.kind == settings::PromptKind::DictationCleanup)
      return prompt.body;
  return std::nullopt;
}

PanelChoices panel_choices(const EffectiveDictationSettings& effective,
                           std::optional<DictationVariant> variant_choice,
                           std::optional<DictationDestination> destination_choice,
                           settings::DictationPanelMode panel_mode) {
  // Refining needs both the switch and a profile. A missing prompt does not rule it out.
  const bool can_refine = effective.cleanup_enabled && effective.cleanup_profile_id.has_value();
  const bool wants_spoken = variant_choice == DictationVariant::AsSpoken;
  // A request for Refined is lowered to AsSpoken when refining is impossible, whereas an explicit
  // destination is kept as it is: App stays App even with auto-paste off.
  return PanelChoices{
      .variant =
          wants_spoken || !can_refine ? DictationVariant::AsSpoken : DictationVariant::Refined,
      .destination = destination_choice.value_or(
          effective.auto_paste ? DictationDestination::App : DictationDestination::Clipboard),
      .can_refine = can_refine,
      .panel_mode = panel_mode,
  };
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

std::optional<std::string> recording_meeting_id(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->session) return std::nullopt;
  // Held until the function returns, so the three fields are read as one consistent state and the
  // id is copied out before release.
  auto session = state->session->lock_session();
  // An imported file's session has a meeting but no live mark; a start under
  // way has its starting slot.
  if (!session->meeting_id || session->live_mark == 0 || session->starting_slot)
    return std::nullopt;
  return session->meeting_id;
}

} // namespace vorma::app::dictation
