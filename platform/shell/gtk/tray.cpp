// Tray icons through libayatana-appindicator. AppIndicator takes its image by
// name or path, so the PNG bytes go to a file in a folder private to the tray:
// under $XDG_RUNTIME_DIR/vorma when the session has a runtime folder, else in
// the temporary folder. Every new image gets a new file name: the indicator
// tells the host only when the name changes.
//
// Without a notification-area host (no StatusNotifierWatcher on the session
// bus, or no session bus at all) the indicator stays passive or falls back to
// an XEmbed status icon; neither is an error here.
#include "platform/shell/gtk/internal/tray.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "platform/paths/paths.h"
#include "platform/shell/gtk/internal/names.h"
#include "platform/shell/gtk/internal/ui_queue.h"
#include "vorma-core/log.h"

namespace vorma::shell::gtk_internal {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::system_category().message(error); }

// A new folder for one tray's images.
Result<fs::path> make_tray_folder() {
  fs::path base;
  std::string prefix;
  if (auto runtime = paths::runtime_dir()) {
    base = *runtime / "vorma";
    VORMA_TRY(paths::ensure_private_folder(base));
    prefix = "tray-";
  } else {
    std::error_code error;
    base = fs::temp_directory_path(error);
    if (error) return fail("no temporary folder: {}", error.message());
    prefix = "vorma-tray-";
  }
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail("cannot create a folder in {}: {}", base.string(), errno_text(errno));
  return fs::path(pattern);
}

// Writes a new file (never through a link, never over an existing one).
Status write_new_file(const fs::path& file, std::span<const unsigned char> bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot write {}: {}", file.string(), errno_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int error = wrote < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(file.c_str());
      return fail("cannot write {}: {}", file.string(), errno_text(error));
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(file.c_str());
    return fail("cannot write {}: {}", file.string(), errno_text(error));
  }
  return {};
}

// The host would show a broken image without a word: refuse it here instead.
Status check_png(const std::vector<unsigned char>& png) {
  if (png.empty()) return fail("the icon image is empty");
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader == nullptr) {
    std::string why = error != nullptr ? error->message : "no PNG loader";
    g_clear_error(&error);
    return fail("cannot read PNG images: {}", why);
  }
  bool decoded = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) == TRUE;
  // The loader must be closed even after a failed write.
  GError* close_error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader, decoded ? &close_error : nullptr) == TRUE;
  decoded = decoded && closed && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
  std::string why;
  if (error != nullptr) {
    why = error->message;
  } else if (close_error != nullptr) {
    why = close_error->message;
  } else {
    why = "no image in the data";
  }
  g_clear_error(&error);
  g_clear_error(&close_error);
  g_object_unref(loader);
  if (!decoded) return fail("the icon is not a PNG image: {}", why);
  return {};
}

// Writes the image under a new name in the tray's folder, which is made again
// should something have removed it.
Result<fs::path> write_icon(TrayState& state, const std::vector<unsigned char>& png) {
  VORMA_TRY(paths::ensure_private_folder(state.folder));
  const fs::path file = state.folder / fmt::format("icon-{}.png", ++state.icon_version);
  VORMA_TRY(write_new_file(file, png));
  return file;
}

// What a menu item's "activate" handler knows.
struct ItemBinding {
  std::string id;
  std::weak_ptr<TrayState> state;
};

void item_activated(GtkMenuItem*, gpointer data) {
  const auto& binding = *static_cast<ItemBinding*>(data);
  auto state = binding.state.lock();
  if (!state || !state->on_item || !*state->on_item) return;
  auto queue = state->queue.lock();
  if (!queue) return;
  // After the signal returns: the handler may well replace this very menu.
  auto queued = queue->defer([weak = binding.state, handler = state->on_item, id = binding.id] {
    auto alive = weak.lock();
    if (alive && alive->indicator != nullptr) (*handler)(id);
  });
  if (!queued)
    log::debug(kTarget, "[shell] tray {}: item {} chosen after the event loop", state->id,
               binding.id);
}

void install_menu(const std::shared_ptr<TrayState>& state, const std::vector<TrayMenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    if (item.separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      if (item.checkable) {
        widget = gtk_check_menu_item_new_with_label(item.label.c_str());
        // Before the handler is connected: setting the tick emits "activate".
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked ? TRUE : FALSE);
      } else {
        widget = gtk_menu_item_new_with_label(item.label.c_str());
      }
      gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(&item_activated), new ItemBinding{item.id, state},
          [](gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); },
          GConnectFlags{});
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  g_object_ref_sink(menu);
  GtkMenu* previous = state->menu;
  state->menu = GTK_MENU(menu);
  app_indicator_set_menu(state->indicator, state->menu);
  if (previous != nullptr) {
    gtk_widget_destroy(GTK_WIDGET(previous));
    g_object_unref(previous);
  }
}

void apply_tooltip(TrayState& state, std::string tooltip) {
  state.tooltip = std::move(tooltip);
  app_indicator_set_title(state.indicator, state.tooltip.c_str());
  app_indicator_set_icon_full(state.indicator, state.icon_file.c_str(), state.tooltip.c_str());
}

} // namespace

TrayState::~TrayState() {
  if (folder.empty()) return;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

void TrayState::destroy() {
  if (indicator != nullptr) {
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator);
    indicator = nullptr;
  }
  if (menu != nullptr) {
    gtk_widget_destroy(GTK_WIDGET(menu));
    g_object_unref(menu);
    menu = nullptr;
  }
}

GtkTray::GtkTray(std::shared_ptr<UiQueue> queue, std::shared_ptr<TrayState> state)
    : queue_(std::move(queue)), state_(std::move(state)) {}

GtkTray::~GtkTray() {
  auto state = std::move(state_);
  if (queue_->on_ui_thread()) {
    state->destroy();
    return;
  }
  const std::string id = state->id;
  auto posted = queue_->post([state = std::move(state)] { state->destroy(); });
  if (!posted) log::debug(kTarget, "[shell] tray {} outlived the event loop", id);
}

Status GtkTray::set_menu(std::vector<TrayMenuItem> menu) {
  return call_on_ui(*queue_, "set the tray menu",
                    [state = state_, menu = std::move(menu)]() -> Status {
                      if (state->indicator == nullptr)
                        return fail("Failed to set the tray menu: the tray is gone");
                      install_menu(state, menu);
                      return {};
                    });
}

Status GtkTray::set_icon(std::vector<unsigned char> png) {
  return call_on_ui(*queue_, "set the tray icon",
                    [state = state_, png = std::move(png)]() -> Status {
                      if (state->indicator == nullptr)
                        return fail("Failed to set the tray icon: the tray is gone");
                      if (auto valid = check_png(png); !valid)
                        return fail("Failed to set the tray icon: {}", valid.error().message);
                      auto file = write_icon(*state, png);
                      if (!file)
                        return fail("Failed to set the tray icon: {}", file.error().message);
                      const fs::path previous = std::exchange(state->icon_file, *file);
                      app_indicator_set_icon_full(state->indicator, state->icon_file.c_str(),
                                                  state->tooltip.c_str());
                      std::error_code ignored;
                      fs::remove(previous, ignored);
                      return {};
                    });
}

Status GtkTray::set_tooltip(std::string tooltip) {
  return call_on_ui(*queue_, "set the tray tooltip",
                    [state = state_, tooltip = std::move(tooltip)]() mutable -> Status {
                      if (state->indicator == nullptr)
                        return fail("Failed to set the tray tooltip: the tray is gone");
                      apply_tooltip(*state, std::move(tooltip));
                      return {};
                    });
}

TrayRegistry::TrayRegistry(std::shared_ptr<UiQueue> queue, std::string app_identifier)
    : queue_(std::move(queue)), app_identifier_(std::move(app_identifier)) {}

Result<std::shared_ptr<Tray>> TrayRegistry::create_on_ui(TrayOptions options,
                                                         TrayMenuHandler on_item) {
  auto refuse = [](const std::string& why) {
    return fail("Failed to build the tray icon: {}", why);
  };
  if (options.id.empty()) return refuse("the tray id is empty");
  std::erase_if(live_, [](const auto& entry) { return entry.second.expired(); });
  if (live_.contains(options.id))
    return refuse(fmt::format("a tray with id {} exists", options.id));
  if (auto valid = check_png(options.icon_png); !valid) return refuse(valid.error().message);

  auto state = std::make_shared<TrayState>();
  state->id = options.id;
  state->queue = queue_;
  state->on_item = std::make_shared<const TrayMenuHandler>(std::move(on_item));
  auto folder = make_tray_folder();
  if (!folder) return refuse(folder.error().message);
  state->folder = std::move(*folder);
  auto icon = write_icon(*state, options.icon_png);
  if (!icon) return refuse(icon.error().message);
  state->icon_file = std::move(*icon);

  // The image is given by its full path, which hosts load as it is; an icon
  // theme path would only add a name lookup that can miss a fresh file.
  const std::string indicator_id = app_identifier_ + "." + options.id;
  state->indicator = app_indicator_new(indicator_id.c_str(), state->icon_file.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (state->indicator == nullptr) return refuse("the indicator could not be created");
  apply_tooltip(*state, std::move(options.tooltip));
  install_menu(state, options.menu);
  app_indicator_set_status(state->indicator, APP_INDICATOR_STATUS_ACTIVE);

  live_[options.id] = state;
  log::debug(kTarget, "[shell] tray {} shown with {} menu items, icon {}", options.id,
             options.menu.size(), state->icon_file.string());
  return std::static_pointer_cast<Tray>(std::make_shared<GtkTray>(queue_, std::move(state)));
}

void TrayRegistry::destroy_all() {
  for (auto& [id, weak] : live_)
    if (auto state = weak.lock()) state->destroy();
  live_.clear();
}

} // namespace vorma::shell::gtk_internal
