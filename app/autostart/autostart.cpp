/*
 * Brings the login entry to the wanted state with at most one write and logs how that went. The
 * `AppHandle` overload only looks up the registered entry and passes it to the other one, which
 * does the work.
 */
#include "app/autostart/autostart.h"

#include "app/frame/app_handle.h"
#include "platform/shell/autostart.h"
#include "vorma-core/log.h"

namespace vorma::app::autostart {

namespace {
constexpr std::string_view kTarget = "vorma_app::autostart";
} // namespace

void apply_autostart(shell::LaunchAtLogin& entry, bool enable) {
  // An entry that cannot be read counts as absent.
  const bool existed = entry.is_enabled().value_or(false);
  if (enable) {
    if (auto written = entry.enable(); !written) {
      log::error(kTarget, "Failed to enable autostart: {}", written.error().message);
    } else if (existed) {
      log::info(kTarget, "Autostart entry refreshed for current app path");
    } else {
      log::info(kTarget, "Autostart enabled");
    }
    return;
  }
  // This also covers an entry that could not be read: it is left in place, without a call to
  // `disable`.
  if (!existed) return;
  if (auto removed = entry.disable(); !removed)
    log::error(kTarget, "Failed to disable autostart: {}", removed.error().message);
  else
    log::info(kTarget, "Autostart disabled");
}

void apply_autostart(AppHandle& app, bool enable) {
  if (auto entry = app.managed<shell::LaunchAtLogin>()) apply_autostart(*entry, enable);
}

} // namespace vorma::app::autostart
