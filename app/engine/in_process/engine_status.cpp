#include "app/engine/in_process/engine_status.h"

#include <utility>

#include "app/boot/tray_menu.h"
#include "app/frame/app_handle.h"
#include "app/frame/main_queue.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {
constexpr std::string_view kTarget = "vorma_app::engine::in_process::status";
} // namespace

void set_engine_status(AppHandle& app, database::EngineStatus status) {
  auto tracker = app.managed<boot::TrayTracker>();
  if (!tracker || !tracker->store_engine_status(status)) return;

  auto tray = tracker->tray();
  if (!tray) return;
  const boot::TrayMenuState state = tracker->kept();
  auto menu = boot::rebuild_tray_menu(app, state);
  if (!menu) {
    log::warn(kTarget, "Tray menu rebuild failed: {}", menu.error().message);
    return;
  }
  const int variant = boot::update_tray_assistant_menu(state);
  std::optional<std::vector<unsigned char>> icon;
  if (variant != tracker->icon_variant()) {
    tracker->set_icon_variant(variant);
    if (auto image = boot::tray_icon_image(variant)) icon.emplace(image->begin(), image->end());
  }
  // The tray belongs to the UI thread; the menu was built here so that no
  // caller waits on it.
  post_ui_task(app.shell(), [tray, menu = std::move(*menu), icon = std::move(icon)]() mutable {
    if (auto set = tray->set_menu(std::move(menu)); !set)
      log::warn(kTarget, "Tray menu update failed: {}", set.error().message);
    if (icon)
      if (auto set = tray->set_icon(std::move(*icon)); !set)
        log::warn(kTarget, "Tray icon update failed: {}", set.error().message);
  });
}

database::EngineStatus engine_status_of(const AppHandle& app) {
  auto tracker = app.managed<boot::TrayTracker>();
  return tracker ? tracker->kept().engine : database::EngineStatus::StartingUp;
}

} // namespace vorma::app::engine
