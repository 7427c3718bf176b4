// Application icons for the dictation panel: fetched once per application in
// the background (the icon of one of its windows, nearest 32 × 32, as a PNG
// data URL) and kept for the life of the process.
//
//   warm_app_icon(app, target);
//   if (auto icon = cached_app_icon(app, target)) view.icon = *icon;
#pragma once

#include <optional>
#include <string>

#include "app/dictation/dictation_target.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::dictation {

// Starts a fetch unless the icon is cached or being fetched; returns at once.
void warm_app_icon(AppHandle& app, const DictationTarget& target);
// None: not looked up yet; an empty inner value: looked up, no icon.
std::optional<std::optional<std::string>> cached_app_icon(AppHandle& app,
                                                          const DictationTarget& target);

} // namespace vorma::app::dictation
