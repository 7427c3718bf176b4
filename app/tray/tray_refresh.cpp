#include "app/tray/tray_refresh.h"

#include <functional>
#include <utility>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/main_queue.h"
#include "app/frame/runtime.h"
#include "app/tray/tray_events.h"
#include "app/tray/tray_icon.h"
#include "app/tray/tray_menu.h"
#include "app/tray/tray_tracker.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::tray {

namespace {

constexpr std::string_view kTarget = "vorma_app::tray";
constexpr std::string_view kTrayId = "main";
constexpr std::string_view kTrayTooltip = "vorma";

// Builds the menu here and gives the step that puts it on the icon, for the
// UI thread; empty before the icon exists.
std::function<void()> prepare_menu(AppHandle& app, std::shared_ptr<TrayTracker> tracker,
                                   database::EngineStatus status) {
  auto tray = tracker->tray();
  if (!tray) return {};
  const std::uint64_t ticket = tracker->take_menu_ticket();
  auto menu = rebuild_tray_menu(app, status);
  return [tracker = std::move(tracker), tray = std::move(tray), ticket,
          menu = std::move(menu)]() mutable {
    // A build that began before the one on the icon shows an older state.
    if (!tracker->admit_menu(ticket)) return;
    if (auto set = tray->set_menu(std::move(menu)); !set)
      log::warn(kTarget, "Tray menu update failed: {}", set.error().message);
  };
}

void put_icon(AppHandle& app, std::shared_ptr<shell::Tray> tray, int variant) {
  const auto image = tray_icon_png(variant);
  post_ui_task(app.shell(), [tray = std::move(tray), png = std::vector<unsigned char>(
                                                         image.begin(), image.end())]() mutable {
    if (auto set = tray->set_icon(std::move(png)); !set)
      log::warn(kTarget, "Tray icon update failed: {}", set.error().message);
  });
}

void build_and_install(AppHandle& app, std::shared_ptr<TrayTracker> tracker,
                       database::EngineStatus status) {
  if (auto install = prepare_menu(app, std::move(tracker), status))
    post_ui_task(app.shell(), std::move(install));
}

// What the library's change broadcast reads of the tray and asks of it.
class TrayHook final : public database::TrayMenuHook {
public:
  explicit TrayHook(std::shared_ptr<TrayTracker> tracker) : tracker_(std::move(tracker)) {}

  database::EngineStatus engine_status() const override { return tracker_->engine_status(); }
  bool shown_join_context() const override { return tracker_->copy_link_offered(); }
  std::function<void()> prepare_menu(AppHandle& app, database::EngineStatus status) override {
    // The UI thread does not wait for the library: the build goes elsewhere
    // and posts its own install.
    if (app.shell().on_ui_thread()) {
      install_tray_menu(app, status);
      return {};
    }
    return tray::prepare_menu(app, tracker_, status);
  }

private:
  std::shared_ptr<TrayTracker> tracker_;
};

} // namespace

std::shared_ptr<TrayTracker> register_tray(AppHandle& app) {
  auto tracker = app.managed_or_make<TrayTracker>();
  app.manage<database::TrayMenuHook>(std::make_shared<TrayHook>(tracker));
  return tracker;
}

Status create_main_tray(AppHandle& app) {
  auto tracker = register_tray(app);
  const database::EngineStatus status = tracker->engine_status();
  const std::uint64_t ticket = tracker->take_menu_ticket();
  auto menu = rebuild_tray_menu(app, status);
  const int variant = choose_tray_icon_variant(tray_icon_inputs(app, status));
  (void)tracker->exchange_icon_variant(variant);
  const auto image = tray_icon_png(variant);

  shell::TrayOptions options;
  options.id = std::string(kTrayId);
  options.tooltip = std::string(kTrayTooltip);
  options.icon_png.assign(image.begin(), image.end());
  options.menu = std::move(menu);
  VORMA_ASSIGN_OR_RETURN(
      auto tray, app.shell().create_tray(std::move(options), [&app](const std::string& item_id) {
        on_tray_menu_event(app, item_id);
      }));
  (void)tracker->admit_menu(ticket);
  tracker->set_tray(tray);

  // The engine may have moved on while the icon was made, and its refreshes
  // found no icon: bring the icon up to the status it has now.
  const database::EngineStatus now = tracker->engine_status();
  if (now != status) install_tray_menu(app, now);
  const int current = choose_tray_icon_variant(tray_icon_inputs(app, now));
  (void)tracker->exchange_icon_variant(current);
  if (current != variant) put_icon(app, std::move(tray), current);
  return {};
}

void refresh_tray_menu(AppHandle& app) {
  auto tracker = app.managed<TrayTracker>();
  if (!tracker) return;
  install_tray_menu(app, tracker->engine_status());
}

void install_tray_menu(AppHandle& app, database::EngineStatus status) {
  auto tracker = app.managed<TrayTracker>();
  if (!tracker || !tracker->tray()) return;
  if (!app.shell().on_ui_thread()) {
    build_and_install(app, std::move(tracker), status);
    return;
  }
  app.runtime().spawn_blocking([&app, tracker = std::move(tracker), status]() mutable {
    build_and_install(app, std::move(tracker), status);
  });
}

void refresh_tray_state(AppHandle& app, database::EngineStatus status) {
  auto tracker = app.managed<TrayTracker>();
  if (!tracker) return;
  const int variant = choose_tray_icon_variant(tray_icon_inputs(app, status));
  if (!tracker->exchange_icon_variant(variant)) return;
  if (auto tray = tracker->tray()) put_icon(app, std::move(tray), variant);
}

} // namespace vorma::app::tray
