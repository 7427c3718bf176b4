// Windows of the gtk backend: one window's native objects and page, the
// Window that other threads hold, and the WebView handed to web-view-ready
// hooks. Private to platform/shell/gtk.
//
//   auto state = std::make_shared<WindowState>();  // filled in on the UI thread
//   auto handle = std::make_shared<GtkShellWindow>(state);
//   Status shown = handle->show();  // from any thread
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/shell/shell.h"

namespace vorma::shell::gtk_internal {

class GtkShellImpl;
class GtkPage;
class GtkWebViewHandle;
class UiQueue;

// One window's native objects and page, touched only on the UI thread (its
// label excepted). Signal closures keep it alive as long as the widgets live.
struct WindowState {
  std::string label;
  std::shared_ptr<UiQueue> queue;
  GtkShellImpl* shell = nullptr; // null once the shell is gone
  GtkWidget* window = nullptr;   // null once destroyed
  WebKitWebView* view = nullptr;
  std::shared_ptr<GtkPage> page; // the document now loaded, if any
  std::unique_ptr<GtkWebViewHandle> webview;
  std::vector<std::function<Status(WebProcessFailure)>> failure_handlers;
  WindowEventHandler event_handler;
  PageLoadHandler on_page_load;
  // The last size seen, so that moves alone report no resize.
  int seen_width = -1;
  int seen_height = -1;
  // A drop of files was taken from the web view and its list is on the way.
  bool drop_pending = false;
  bool responsive = true;
  bool resizable = true;
  int min_width = 0; // logical pixels
  int min_height = 0;
  // The last button press in the web view: a move drag starts from it.
  guint press_button = 0;
  double press_x = 0;
  double press_y = 0;
  guint32 press_time = GDK_CURRENT_TIME;
};

class GtkWebViewHandle final : public WebView {
public:
  explicit GtkWebViewHandle(WindowState& state) : state_(state) {}
  const std::string& label() const override { return state_.label; }

  Status watch_process_failures(std::function<Status(WebProcessFailure)> handler) override;
  Status reload() override;

private:
  WindowState& state_; // owns this handle
};

// Size limits go through geometry hints. A fixed-size window stays resizable
// for GTK, which would otherwise size it to its web view's natural size, and
// is held at its size by equal minimum and maximum hints instead.
void apply_size_hints(WindowState& state, int width, int height);

// The theme GTK's settings ask for.
Theme desktop_theme(GtkSettings* settings);

// Hands `event` to the window's event handler, if it has one; on the UI thread.
void deliver_window_event(WindowState& state, WindowEvent& event);

class GtkShellWindow final : public Window {
public:
  explicit GtkShellWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

  const std::string& label() const override { return state_->label; }

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Result<bool> is_focused() override;
  Result<bool> is_visible() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Result<bool> is_maximized() override;
  Result<Theme> theme() override;
  Status close() override;
  Status request_close() override;
  Status set_event_handler(WindowEventHandler handler) override;
  Status set_always_on_top(bool on) override;
  // In physical pixels, as monitors are.
  Result<Frame> frame() override;
  Status set_frame(const Frame& f) override;
  // In logical pixels, as the window options' sizes are.
  Status set_min_size(int width, int height) override;
  Status start_dragging() override;
  // The window manager's frame included, in physical pixels.
  Result<Frame> outer_frame() override;
  Result<double> scale_factor() override;
  Status set_position(int x, int y) override;
  Status set_size(int width, int height) override;
  // An X11 restack: neither window moves, resizes or is activated. Both must
  // have been shown once (a window that never was has no native window yet).
  Status stack_below(Window& above) override;
  Status hide_unmapped() override;
  Status reload() override;

  const std::shared_ptr<WindowState>& state() const { return state_; }

private:
  template <class F> Status act(std::string_view what, F f);
  template <class F>
  auto read(std::string_view what, F f) -> Result<std::invoke_result_t<F, WindowState&>>;

  std::shared_ptr<WindowState> state_;
};

} // namespace vorma::shell::gtk_internal
