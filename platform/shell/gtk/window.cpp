// Window operations run on the UI thread; callers elsewhere wait for them.
#include "platform/shell/gtk/internal/window.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "platform/shell/gtk/internal/ui_queue.h"

namespace vorma::shell::gtk_internal {

namespace {

// Runs `f(state)` on the UI thread while the window lives.
template <class F>
auto on_window(const std::shared_ptr<WindowState>& state, std::string_view what, F f)
    -> std::invoke_result_t<F, WindowState&> {
  const std::string action = fmt::format("{} window {}", what, state->label);
  return call_on_ui(*state->queue, action,
                    [state, f = std::move(f), action]() -> std::invoke_result_t<F, WindowState&> {
                      if (state->window == nullptr)
                        return fail("Failed to {}: the window is closed", action);
                      return f(*state);
                    });
}

int widget_scale(GtkWidget* widget) { return std::max(1, gtk_widget_get_scale_factor(widget)); }

// A physical length in the window's logical units, to the nearest.
int logical(int physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

void resize_to(WindowState& state, int width, int height) {
  const int scale = widget_scale(state.window);
  const int w = std::max(1, logical(width, scale));
  const int h = std::max(1, logical(height, scale));
  if (!state.resizable) apply_size_hints(state, w, h);
  gtk_window_resize(GTK_WINDOW(state.window), w, h);
}

void current_size(WindowState& state, int& width, int& height) {
  gtk_window_get_size(GTK_WINDOW(state.window), &width, &height);
}

} // namespace

// ---------------------------------------------------------------------------
// The web view handle.

Status GtkWebViewHandle::watch_process_failures(std::function<Status(WebProcessFailure)> handler) {
  return call_on_ui(*state_.queue, "watch the web view of window " + state_.label,
                    [this, handler = std::move(handler)]() mutable -> Status {
                      if (state_.view == nullptr)
                        return fail("Failed to watch the web view of window {}: it is gone",
                                    state_.label);
                      state_.failure_handlers.push_back(std::move(handler));
                      return {};
                    });
}

Status GtkWebViewHandle::reload() {
  return call_on_ui(*state_.queue, "reload window " + state_.label, [this]() -> Status {
    if (state_.view == nullptr)
      return fail("Failed to reload window {}: the web view is gone", state_.label);
    webkit_web_view_reload(state_.view);
    return {};
  });
}

// ---------------------------------------------------------------------------
// Size hints.

void apply_size_hints(WindowState& state, int width, int height) {
  GdkGeometry hints{};
  int mask = GDK_HINT_MIN_SIZE;
  if (state.resizable) {
    hints.min_width = std::max(0, state.min_width);
    hints.min_height = std::max(0, state.min_height);
  } else {
    hints.min_width = hints.max_width = std::max(1, width);
    hints.min_height = hints.max_height = std::max(1, height);
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(state.window), nullptr, &hints,
                                static_cast<GdkWindowHints>(mask));
}

// Dark when the desktop asks applications for their dark variant or its theme
// is a dark one by name ("Adwaita-dark", "Adwaita:dark").
Theme desktop_theme(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  bool dark = prefer_dark != FALSE;
  if (name != nullptr) {
    gchar* lower = g_ascii_strdown(name, -1);
    dark = dark || g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark") ||
           g_str_has_suffix(lower, "_dark");
    g_free(lower);
    g_free(name);
  }
  return dark ? Theme::Dark : Theme::Light;
}

void deliver_window_event(WindowState& state, WindowEvent& event) {
  // A copy: the handler may replace itself.
  const WindowEventHandler handler = state.event_handler;
  if (handler) handler(event);
}

// ---------------------------------------------------------------------------
// The window.

template <class F> Status GtkShellWindow::act(std::string_view what, F f) {
  return on_window(state_, what, [f = std::move(f)](WindowState& s) -> Status {
    f(s);
    return {};
  });
}

template <class F>
auto GtkShellWindow::read(std::string_view what, F f)
    -> Result<std::invoke_result_t<F, WindowState&>> {
  using T = std::invoke_result_t<F, WindowState&>;
  return on_window(state_, what, [f = std::move(f)](WindowState& s) -> Result<T> { return f(s); });
}

Status GtkShellWindow::show() {
  return act("show", [](WindowState& s) { gtk_widget_show_all(s.window); });
}
Status GtkShellWindow::hide() {
  return act("hide", [](WindowState& s) { gtk_widget_hide(s.window); });
}
Status GtkShellWindow::set_focus() {
  return act("focus", [](WindowState& s) { gtk_window_present(GTK_WINDOW(s.window)); });
}
Result<bool> GtkShellWindow::is_focused() {
  return read("read the focus of",
              [](WindowState& s) -> bool { return gtk_window_is_active(GTK_WINDOW(s.window)); });
}
Result<bool> GtkShellWindow::is_visible() {
  return read("read the visibility of",
              [](WindowState& s) -> bool { return gtk_widget_get_visible(s.window); });
}
Status GtkShellWindow::minimize() {
  return act("minimize", [](WindowState& s) { gtk_window_iconify(GTK_WINDOW(s.window)); });
}
Status GtkShellWindow::maximize() {
  return act("maximize", [](WindowState& s) { gtk_window_maximize(GTK_WINDOW(s.window)); });
}
Status GtkShellWindow::unmaximize() {
  return act("unmaximize", [](WindowState& s) { gtk_window_unmaximize(GTK_WINDOW(s.window)); });
}
Result<bool> GtkShellWindow::is_maximized() {
  return read("read the state of",
              [](WindowState& s) -> bool { return gtk_window_is_maximized(GTK_WINDOW(s.window)); });
}
Result<Theme> GtkShellWindow::theme() {
  return read("read the theme of",
              [](WindowState& s) { return desktop_theme(gtk_widget_get_settings(s.window)); });
}
Status GtkShellWindow::close() {
  // Destroying the window runs its destroy handler, which drops it from the shell.
  return act("close", [](WindowState& s) { gtk_widget_destroy(s.window); });
}
Status GtkShellWindow::request_close() {
  // What the delete event of the window manager's close button does, in the
  // call: GTK sends no delete event for a window that was never shown.
  return act("close", [](WindowState& s) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    deliver_window_event(s, event);
    if (!event.prevent_close && s.window != nullptr) gtk_widget_destroy(s.window);
  });
}
Status GtkShellWindow::set_event_handler(WindowEventHandler handler) {
  return act("watch the events of",
             [handler = std::move(handler)](WindowState& s) { s.event_handler = handler; });
}
Status GtkShellWindow::set_always_on_top(bool on) {
  return act("change always-on-top of", [on](WindowState& s) {
    gtk_window_set_keep_above(GTK_WINDOW(s.window), on ? TRUE : FALSE);
  });
}
Result<Frame> GtkShellWindow::frame() {
  return read("read the frame of", [](WindowState& s) {
    const int scale = widget_scale(s.window);
    Frame f;
    gtk_window_get_position(GTK_WINDOW(s.window), &f.x, &f.y);
    gtk_window_get_size(GTK_WINDOW(s.window), &f.width, &f.height);
    return Frame{f.x * scale, f.y * scale, f.width * scale, f.height * scale};
  });
}
Status GtkShellWindow::set_frame(const Frame& f) {
  if (f.width <= 0 || f.height <= 0)
    return fail("Failed to move window {}: the size {}x{} is empty", label(), f.width, f.height);
  return act("move", [f](WindowState& s) {
    const int scale = widget_scale(s.window);
    gtk_window_move(GTK_WINDOW(s.window), logical(f.x, scale), logical(f.y, scale));
    resize_to(s, f.width, f.height);
  });
}
Status GtkShellWindow::set_min_size(int width, int height) {
  return act("set the minimum size of", [width, height](WindowState& s) {
    s.min_width = width;
    s.min_height = height;
    int w = 0;
    int h = 0;
    current_size(s, w, h);
    apply_size_hints(s, w, h);
  });
}
Status GtkShellWindow::start_dragging() {
  return act("drag", [](WindowState& s) {
    guint button = s.press_button;
    double x = s.press_x;
    double y = s.press_y;
    guint32 time = s.press_time;
    if (button == 0) {
      // No press seen: drag from where the pointer is now.
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(s.window));
      GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
      int px = 0;
      int py = 0;
      if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &px, &py);
      button = 1;
      x = px;
      y = py;
      time = GDK_CURRENT_TIME;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(s.window), static_cast<gint>(button),
                               static_cast<gint>(x), static_cast<gint>(y), time);
  });
}
Result<Frame> GtkShellWindow::outer_frame() {
  return read("read the outer frame of", [](WindowState& s) {
    const int scale = widget_scale(s.window);
    GdkRectangle r{};
    if (GdkWindow* native = gtk_widget_get_window(s.window); native != nullptr) {
      gdk_window_get_frame_extents(native, &r);
    } else {
      // Not shown yet: no frame around it.
      gtk_window_get_position(GTK_WINDOW(s.window), &r.x, &r.y);
      gtk_window_get_size(GTK_WINDOW(s.window), &r.width, &r.height);
    }
    return Frame{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  });
}
Result<double> GtkShellWindow::scale_factor() {
  return read("read the scale of",
              [](WindowState& s) { return static_cast<double>(widget_scale(s.window)); });
}
Status GtkShellWindow::set_position(int x, int y) {
  return act("move", [x, y](WindowState& s) {
    const int scale = widget_scale(s.window);
    gtk_window_move(GTK_WINDOW(s.window), logical(x, scale), logical(y, scale));
  });
}
Status GtkShellWindow::set_size(int width, int height) {
  if (width <= 0 || height <= 0)
    return fail("Failed to size window {}: the size {}x{} is empty", label(), width, height);
  return act("size", [width, height](WindowState& s) { resize_to(s, width, height); });
}
Status GtkShellWindow::stack_below(Window& above) {
  auto* other = dynamic_cast<GtkShellWindow*>(&above);
  if (other == nullptr)
    return fail("Failed to stack window {}: {} is not a window of this shell", label(),
                above.label());
  if (other->state() == state_) return fail("Failed to stack window {} below itself", label());
  return on_window(state_, "stack", [other = other->state()](WindowState& s) -> Status {
    GdkWindow* native = gtk_widget_get_window(s.window);
    GdkWindow* sibling = other->window != nullptr ? gtk_widget_get_window(other->window) : nullptr;
    if (native == nullptr || sibling == nullptr)
      return fail("Failed to stack window {} below {}: not both have been shown", s.label,
                  other->label);
    // For toplevels GDK sends a restack request: the server's when no window
    // manager runs, else the window manager's (the windows are its children then).
    gdk_window_restack(native, sibling, FALSE);
    gdk_display_flush(gdk_window_get_display(native));
    return {};
  });
}
Status GtkShellWindow::hide_unmapped() {
  return act("hide", [](WindowState& s) {
    gtk_widget_hide(s.window);
    // GTK unmaps a toplevel it hides; this makes sure of it for one it had
    // already marked hidden while its native window stayed on screen.
    GdkWindow* native = gtk_widget_get_window(s.window);
    if (native != nullptr && gdk_window_is_visible(native)) gdk_window_hide(native);
    if (native != nullptr) gdk_display_flush(gdk_window_get_display(native));
  });
}
Status GtkShellWindow::reload() {
  return act("reload", [](WindowState& s) { webkit_web_view_reload(s.view); });
}

} // namespace vorma::shell::gtk_internal
