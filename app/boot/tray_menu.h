// The tray icon "main" in the desktop's notification area and its menu. The
// tracker keeps what the menu is built from and the icon in use; start-up
// builds the icon from it once, and later changes go through the tracker.
//
//   if (auto tray = create_main_tray(app, *app.managed<TrayTracker>()); !tray)
//     return tray;   // start-up stops
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/database/neighbours.h"
#include "platform/shell/shell.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::boot {

inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kTrayTooltip = "vorma";
inline constexpr std::string_view kTrayShowItem = "show";
inline constexpr std::string_view kTrayQuitItem = "quit";
// Icon variants are 0 to 7.
inline constexpr int kTrayIconVariants = 8;

// What the tray menu is built from.
struct TrayMenuState {
  database::EngineStatus engine = database::EngineStatus::StartingUp;
};

// The tray's shared state: the kept menu state, the icon variant shown and the
// icon once it exists, each read and written under the tracker's lock.
class TrayTracker {
public:
  TrayMenuState kept() const;
  void keep(TrayMenuState state);
  // The engine status byte the tray shows: stored only when it differs, and
  // then every status waiter is woken. Answers whether it changed.
  bool store_engine_status(database::EngineStatus status);
  // Waits until the kept status is `status` or `timeout` has passed.
  bool wait_engine_status(database::EngineStatus status, std::chrono::milliseconds timeout) const;
  int icon_variant() const;
  void set_icon_variant(int variant);
  // The icon, or null before start-up built it.
  std::shared_ptr<shell::Tray> tray() const;
  void set_tray(std::shared_ptr<shell::Tray> tray);

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable status_changed_;
  TrayMenuState kept_;
  int icon_variant_ = 0;
  std::shared_ptr<shell::Tray> tray_;
};

// The menu for `state`: the main window and quitting.
Result<std::vector<shell::TrayMenuItem>> rebuild_tray_menu(AppHandle& app,
                                                           const TrayMenuState& state);
// The icon variant for `state`, 0 to 7.
int update_tray_assistant_menu(const TrayMenuState& state);
// The embedded PNG image of an icon variant; an error outside 0 to 7.
Result<std::span<const unsigned char>> tray_icon_image(int variant);
// Runs a chosen menu item, on the UI thread: "show" brings the main window
// back on screen, shown and focused; "quit" is an exit request with code 0,
// answered by the one exit handler.
void on_tray_menu_event(AppHandle& app, const std::string& item_id);

// Builds the tray icon from the tracker's kept state: the menu, the icon
// variant (stored in the tracker), its image, then the icon itself, kept in
// the tracker. Any of the three failures is returned.
Status create_main_tray(AppHandle& app, TrayTracker& tracker);

} // namespace vorma::app::boot
