// How a process is named as a dictation target, as a replaceable function so
// that the window walks can be tested with made-up processes. The public
// functions of target_app.h pass `target_for_pid`.
//
//   auto target = target_for_path("/usr/lib/firefox-esr/firefox-esr");   // app id "firefox-esr"
//   auto apps = list_running_apps(desktop, [](std::uint32_t pid) { return fake(pid); });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/dictation/dictation_target.h"
#include "platform/input/desktop_windows.h"

namespace vorma::app::dictation {

using TargetLookup = std::function<std::optional<DictationTarget>(std::uint32_t pid)>;

// The target of an executable path: app id the lower-cased file name, name
// the file name as written with a trailing ".exe" dropped, the path kept.
std::optional<DictationTarget> target_for_path(std::string_view path);

std::optional<DictationTarget> frontmost_target(input::DesktopWindows& desktop,
                                                const TargetLookup& lookup);
std::optional<input::WindowId> find_target_window(input::DesktopWindows& desktop,
                                                  std::string_view app_id,
                                                  const TargetLookup& lookup);
std::vector<DictationTarget> list_running_apps(input::DesktopWindows& desktop,
                                               const TargetLookup& lookup);

} // namespace vorma::app::dictation
