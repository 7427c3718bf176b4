// Keeping the program up to date: a background loop asks the release server
// 30 s after it starts and then 15 minutes after each check has ended; each
// check that finds a newer release stages it, with its installer downloaded
// and verified unless automatic download is off, tells the windows
// ("updater:update-staged"), offers the update card and, once the installer is
// in memory, has the tray offer to update and restart.
//
//   start_update_checks(app);                     // once, last of start-up
//   app.runtime().spawn_blocking([&app] { check_for_update(app); });
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/boot/tasks.h"
#include "app/notifications/notification_card.h"
#include "app/updater/transport.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::updater {

inline constexpr std::chrono::seconds kFirstCheckDelay{30};
// Counted from the end of the previous check.
inline constexpr std::chrono::seconds kCheckInterval{900};

// What checks run against: the build's settings and the HTTP client unless a
// test registered another on the application handle.
struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;
  std::string packaging_kind;
  std::string current_version;
  std::shared_ptr<const UpdateTransport> transport;
};
std::shared_ptr<const UpdaterConfig> updater_config(const AppHandle& app);

// Whether the loop goes on after a check: not when the build's endpoint is no URL.
enum class CheckEnd { Done, InvalidEndpoint };

// One complete check, from the manifest request to staging. Blocks while it
// asks and downloads: run it on the blocking pool. Every failure is logged.
CheckEnd check_for_update(AppHandle& app);

// The update card's content: `version`, `downloaded` and the actions, "restart"
// ("Restart now") only when downloaded, then "changelog" ("What’s new").
notifications::NotificationData update_card_data(const std::string& version, bool downloaded);

// Offers the "update.available" card; nothing before the application state exists.
void show_update_card(AppHandle& app, const std::string& version, bool downloaded);

// The background loop over `scheduler`: it waits on timers and checks on the
// blocking pool, for as long as the scheduler runs work.
void update_check_loop(AppHandle& app, boot::TaskScheduler scheduler);

// Starts the loop on the application's runtime and returns at once.
void start_update_checks(AppHandle& app);

} // namespace vorma::app::updater
