// Tray icons of the gtk backend: an AppIndicator (StatusNotifierItem) with a
// GtkMenu, its icon image kept as a file in a private folder, and the Tray that
// other threads hold. Private to platform/shell/gtk.
//
//   TrayRegistry trays(queue, "app.vorma.desktop");
//   auto tray = trays.create_on_ui(options, on_item);  // on the UI thread
//   Status shown = (*tray)->set_icon(png);             // from any thread
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace vorma::shell::gtk_internal {

class UiQueue;

// One tray's native objects, touched only on the UI thread, and its folder.
struct TrayState {
  ~TrayState(); // removes the folder; never touches GTK
  // Drops the indicator and the menu; later operations fail.
  void destroy();

  std::string id;
  std::weak_ptr<UiQueue> queue;
  std::shared_ptr<const TrayMenuHandler> on_item;
  AppIndicator* indicator = nullptr; // null once destroyed
  GtkMenu* menu = nullptr;           // owned: one reference
  std::string tooltip;
  std::filesystem::path folder;    // private to this tray, mode 0700
  std::filesystem::path icon_file; // the image the indicator shows now
  std::uint64_t icon_version = 0;  // each image gets a new name, so hosts reload it
};

class GtkTray final : public Tray {
public:
  GtkTray(std::shared_ptr<UiQueue> queue, std::shared_ptr<TrayState> state);
  // The native objects go on the UI thread; after the event loop they are left
  // to the end of the process.
  ~GtkTray() override;

  Status set_menu(std::vector<TrayMenuItem> menu) override;
  Status set_icon(std::vector<unsigned char> png) override;
  // AppIndicator has no tooltip of its own: the text becomes the indicator's
  // title, which hosts show on hover or in their lists.
  Status set_tooltip(std::string tooltip) override;

  // The native state, for the UI thread only.
  TrayState& state() { return *state_; }

private:
  std::shared_ptr<UiQueue> queue_;
  std::shared_ptr<TrayState> state_;
};

// The shell's live trays by id: two indicators with one id would claim the
// same bus object.
class TrayRegistry {
public:
  TrayRegistry(std::shared_ptr<UiQueue> queue, std::string app_identifier);

  // On the UI thread, with GTK running.
  Result<std::shared_ptr<Tray>> create_on_ui(TrayOptions options, TrayMenuHandler on_item);

  // Drops every live tray's native objects; on the UI thread.
  void destroy_all();

private:
  std::shared_ptr<UiQueue> queue_;
  std::string app_identifier_;
  std::map<std::string, std::weak_ptr<TrayState>, std::less<>> live_;
};

} // namespace vorma::shell::gtk_internal
