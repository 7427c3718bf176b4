// The gtk backend: the GLib main loop is the UI thread; every GTK and WebKit
// call happens there. Other threads reach it through the UI queue and, for
// window operations, wait for the answer.
#include "platform/shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/shell/assets.h"
#include "platform/shell/channel.h"
#include "vorma-core/log.h"

namespace vorma::shell {

namespace {

constexpr std::string_view kTarget = "vorma_platform::shell";
constexpr const char* kScheme = "vorma";
constexpr const char* kOrigin = "vorma://localhost";
constexpr const char* kHandlerName = "vorma";

// ---------------------------------------------------------------------------
// The UI queue: tasks for the UI thread, run in the order posted. It is shared
// by the shell and its pages, so a page that outlives the shell (held by a
// pending answer) finds the queue closed instead of a dangling shell.

class UiQueue : public std::enable_shared_from_this<UiQueue> {
public:
  UiQueue() : ui_thread_(std::this_thread::get_id()) {}

  // The calling thread becomes the UI thread and queued tasks may run.
  void open() {
    std::lock_guard lock(mutex_);
    ui_thread_ = std::this_thread::get_id();
    state_ = State::Open;
    if (!tasks_.empty()) schedule_locked();
  }

  // No task runs any more; queued ones are dropped.
  void close() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      state_ = State::Closed;
      dropped.swap(tasks_);
      if (source_ != 0) g_source_remove(source_);
      source_ = 0;
    }
    // Outside the lock: a dropped task's captures may post again (an
    // unanswered command answers itself when it goes away).
    dropped.clear();
  }

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread(); }

  // At once on the UI thread; otherwise after the tasks queued before it.
  Status post(std::function<void()> task) {
    if (on_ui_thread()) {
      if (closed()) return fail("Failed to run a UI task: the event loop has ended");
      task();
      return {};
    }
    return defer(std::move(task));
  }

  // Always queued, even on the UI thread: for work that must not run inside
  // the signal handler that found it.
  Status defer(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Closed) return fail("Failed to run a UI task: the event loop has ended");
    tasks_.push_back(std::move(task));
    if (state_ == State::Open) schedule_locked();
    return {};
  }

private:
  enum class State { NotStarted, Open, Closed };

  bool closed() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Closed;
  }

  std::thread::id ui_thread() const {
    std::lock_guard lock(mutex_);
    return ui_thread_;
  }

  void schedule_locked() {
    if (source_ != 0) return;
    auto* keep = new std::shared_ptr<UiQueue>(shared_from_this());
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &UiQueue::drain, keep, [](gpointer data) {
      delete static_cast<std::shared_ptr<UiQueue>*>(data);
    });
  }

  static gboolean drain(gpointer data) {
    UiQueue& self = **static_cast<std::shared_ptr<UiQueue>*>(data);
    // Only the tasks present now: a stream of posts must not starve the loop.
    std::size_t budget;
    {
      std::lock_guard lock(self.mutex_);
      budget = self.tasks_.size();
    }
    for (; budget > 0; --budget) {
      std::function<void()> task;
      {
        std::lock_guard lock(self.mutex_);
        if (self.tasks_.empty() || self.state_ != State::Open) break;
        task = std::move(self.tasks_.front());
        self.tasks_.pop_front();
      }
      task();
    }
    std::lock_guard lock(self.mutex_);
    if (!self.tasks_.empty() && self.state_ == State::Open) return G_SOURCE_CONTINUE;
    self.source_ = 0;
    return G_SOURCE_REMOVE;
  }

  mutable std::mutex mutex_;
  State state_ = State::NotStarted;
  std::thread::id ui_thread_;
  std::deque<std::function<void()>> tasks_;
  guint source_ = 0;
};

// Runs `f` on the UI thread and waits for its Result/Status.
template <class F>
auto call_on_ui(UiQueue& queue, std::string_view what, F f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (queue.on_ui_thread()) return f();
  auto promise = std::make_shared<std::promise<R>>();
  auto answer = promise->get_future();
  auto posted = queue.post([promise, f = std::move(f)]() mutable { promise->set_value(f()); });
  if (!posted) return fail("Failed to {}: {}", what, posted.error().message);
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail("Failed to {}: the event loop ended first", what);
  }
}

// The script that hands one protocol message to the page. JSON is a JS
// expression, except that older engines reject raw U+2028/U+2029 in string
// literals; those can only occur inside JSON strings, where the escape means the same.
std::string receive_script(std::string_view json) {
  std::string script = "window.__vormaReceive(";
  script.reserve(script.size() + json.size() + 2);
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
        (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      script += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      script += json[i];
    }
  }
  script += ")";
  return script;
}

// ---------------------------------------------------------------------------
// Pages from the asset table, through the "vorma" scheme.

struct AssetServer {
  const AssetTable* assets = nullptr;
  std::string content_security_policy;
};

bool last_segment_has_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.find('.') != std::string_view::npos;
}

void finish_with(WebKitURISchemeRequest* request, const AssetServer& server, guint status,
                 std::string_view mime, std::shared_ptr<const std::string> body) {
  auto* keep = new std::shared_ptr<const std::string>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      (*keep)->data(), (*keep)->size(),
      [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, keep);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  const std::string content_type(mime);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (!server.content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy",
                                server.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& server = *static_cast<const AssetServer*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view origin = kOrigin;
  const bool own_origin =
      uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
  std::optional<Asset> asset;
  if (own_origin && server.assets != nullptr) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    char* unescaped = g_uri_unescape_string(raw != nullptr ? raw : "/", nullptr);
    if (unescaped != nullptr) {
      std::string path = *unescaped == '/' ? unescaped : std::string("/") + unescaped;
      g_free(unescaped);
      asset = server.assets->find(path);
      // Routes of the single-page front end are served its shell page.
      if (!asset && !last_segment_has_extension(path)) asset = server.assets->find("/index.html");
    }
  }
  if (!asset) {
    log::debug(kTarget, "[shell] no asset for {}", uri);
    finish_with(request, server, 404, "text/plain",
                std::make_shared<const std::string>("Not found"));
    return;
  }
  finish_with(request, server, 200, asset->mime, asset->body);
}

// ---------------------------------------------------------------------------
// Windows.

class GtkShellImpl;
class GtkPage;
class GtkWebViewHandle;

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

// One loaded document of a window; the next load is a new page.
class GtkPage final : public PageConnection, public std::enable_shared_from_this<GtkPage> {
public:
  explicit GtkPage(const std::shared_ptr<WindowState>& state)
      : label_(state->label), queue_(state->queue), state_(state) {}

  const std::string& label() const override { return label_; }

  void send(std::string text) override {
    auto posted = queue_->post([self = shared_from_this(), script = receive_script(text)] {
      auto state = self->state_.lock();
      // A message for a document that has gone is dropped with it.
      if (!state || state->page.get() != self.get() || state->view == nullptr) return;
      webkit_web_view_evaluate_javascript(state->view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
    if (!posted) log::debug(kTarget, "[shell] message to window {} dropped", label_);
  }

private:
  std::string label_;
  std::shared_ptr<UiQueue> queue_;
  std::weak_ptr<WindowState> state_;
};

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

class GtkWebViewHandle final : public WebView {
public:
  explicit GtkWebViewHandle(WindowState& state) : state_(state) {}
  const std::string& label() const override { return state_.label; }

  Status watch_process_failures(std::function<Status(WebProcessFailure)> handler) override {
    return call_on_ui(*state_.queue, "watch the web view of window " + state_.label,
                      [this, handler = std::move(handler)]() mutable -> Status {
                        if (state_.view == nullptr)
                          return fail("Failed to watch the web view of window {}: it is gone",
                                      state_.label);
                        state_.failure_handlers.push_back(std::move(handler));
                        return {};
                      });
  }

  Status reload() override {
    return call_on_ui(*state_.queue, "reload window " + state_.label, [this]() -> Status {
      if (state_.view == nullptr)
        return fail("Failed to reload window {}: the web view is gone", state_.label);
      webkit_web_view_reload(state_.view);
      return {};
    });
  }

private:
  WindowState& state_; // owns this handle
};

int widget_scale(GtkWidget* widget) { return std::max(1, gtk_widget_get_scale_factor(widget)); }

// Size limits go through geometry hints. A fixed-size window stays resizable
// for GTK, which would otherwise size it to its web view's natural size, and
// is held at its size by equal minimum and maximum hints instead.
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

void current_size(WindowState& state, int& width, int& height) {
  gtk_window_get_size(GTK_WINDOW(state.window), &width, &height);
}

class GtkShellWindow final : public Window {
public:
  explicit GtkShellWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

  const std::string& label() const override { return state_->label; }

  Status show() override {
    return act("show", [](WindowState& s) { gtk_widget_show_all(s.window); });
  }
  Status hide() override {
    return act("hide", [](WindowState& s) { gtk_widget_hide(s.window); });
  }
  Status set_focus() override {
    return act("focus", [](WindowState& s) { gtk_window_present(GTK_WINDOW(s.window)); });
  }
  Result<bool> is_focused() override {
    return read("read the focus of",
                [](WindowState& s) -> bool { return gtk_window_is_active(GTK_WINDOW(s.window)); });
  }
  Result<bool> is_visible() override {
    return read("read the visibility of",
                [](WindowState& s) -> bool { return gtk_widget_get_visible(s.window); });
  }
  Status minimize() override {
    return act("minimize", [](WindowState& s) { gtk_window_iconify(GTK_WINDOW(s.window)); });
  }
  Status maximize() override {
    return act("maximize", [](WindowState& s) { gtk_window_maximize(GTK_WINDOW(s.window)); });
  }
  Status unmaximize() override {
    return act("unmaximize", [](WindowState& s) { gtk_window_unmaximize(GTK_WINDOW(s.window)); });
  }
  Result<bool> is_maximized() override {
    return read("read the state of", [](WindowState& s) -> bool {
      return gtk_window_is_maximized(GTK_WINDOW(s.window));
    });
  }
  Status close() override {
    // Destroying the window runs its destroy handler, which drops it from the shell.
    return act("close", [](WindowState& s) { gtk_widget_destroy(s.window); });
  }
  Status set_always_on_top(bool on) override {
    return act("change always-on-top of", [on](WindowState& s) {
      gtk_window_set_keep_above(GTK_WINDOW(s.window), on ? TRUE : FALSE);
    });
  }
  // In physical pixels, as monitors are.
  Result<Frame> frame() override {
    return read("read the frame of", [](WindowState& s) {
      const int scale = widget_scale(s.window);
      Frame f;
      gtk_window_get_position(GTK_WINDOW(s.window), &f.x, &f.y);
      gtk_window_get_size(GTK_WINDOW(s.window), &f.width, &f.height);
      return Frame{f.x * scale, f.y * scale, f.width * scale, f.height * scale};
    });
  }
  Status set_frame(const Frame& f) override {
    if (f.width <= 0 || f.height <= 0)
      return fail("Failed to move window {}: the size {}x{} is empty", label(), f.width, f.height);
    return act("move", [f](WindowState& s) {
      const int scale = widget_scale(s.window);
      gtk_window_move(GTK_WINDOW(s.window), f.x / scale, f.y / scale);
      if (!s.resizable) apply_size_hints(s, f.width / scale, f.height / scale);
      gtk_window_resize(GTK_WINDOW(s.window), f.width / scale, f.height / scale);
    });
  }
  // In logical pixels, as the window options' sizes are.
  Status set_min_size(int width, int height) override {
    return act("set the minimum size of", [width, height](WindowState& s) {
      s.min_width = width;
      s.min_height = height;
      int w = 0;
      int h = 0;
      current_size(s, w, h);
      apply_size_hints(s, w, h);
    });
  }
  Status start_dragging() override {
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
  Status reload() override {
    return act("reload", [](WindowState& s) { webkit_web_view_reload(s.view); });
  }

private:
  template <class F> Status act(std::string_view what, F f) {
    return on_window(state_, what, [f = std::move(f)](WindowState& s) -> Status {
      f(s);
      return {};
    });
  }
  template <class F>
  auto read(std::string_view what, F f) -> Result<std::invoke_result_t<F, WindowState&>> {
    using T = std::invoke_result_t<F, WindowState&>;
    return on_window(state_, what,
                     [f = std::move(f)](WindowState& s) -> Result<T> { return f(s); });
  }

  std::shared_ptr<WindowState> state_;
};

// ---------------------------------------------------------------------------
// The shell.

class GtkShellImpl final : public Shell {
public:
  explicit GtkShellImpl(ShellConfig config)
      : config_(std::move(config)), queue_(std::make_shared<UiQueue>()), hub_(*this) {
    hub_.set_shell_op_policy(config_.allow_shell_op);
  }

  ~GtkShellImpl() override {
    // Windows go while the hub they report to still exists.
    for (const auto& window : take_windows()) {
      if (window->window != nullptr) gtk_widget_destroy(window->window);
      window->shell = nullptr;
    }
    queue_->close();
    if (context_ != nullptr) g_object_unref(context_);
  }

  std::string_view backend_name() const override { return "gtk"; }

  void set_invoke_handler(InvokeHandler handler) override {
    hub_.set_invoke_handler(std::move(handler));
  }
  void add_webview_ready_hook(std::function<void(WebView&)> hook) override {
    std::lock_guard lock(mutex_);
    webview_hooks_.push_back(std::move(hook));
  }

  int run(std::function<void()> on_ready) override {
    if (!gtk_init_check(nullptr, nullptr)) {
      log::error(kTarget, "[shell] GTK could not open the display");
      queue_->close();
      return 1;
    }
    if (started_.exchange(true)) {
      log::error(kTarget, "[shell] the GTK shell runs only once");
      return 1;
    }
    context_ = make_web_context();
    loop_ = g_main_loop_new(nullptr, FALSE);
    queue_->open();

    auto* ready = new std::function<void()>(std::move(on_ready));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto& callback = *static_cast<std::function<void()>*>(data);
          if (callback) callback();
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });

    if (!quit_early_) g_main_loop_run(loop_);
    queue_->close();
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    return exit_code_.load();
  }

  void exit(int code) override {
    exit_code_.store(code);
    if (queue_->on_ui_thread()) {
      if (loop_ != nullptr) {
        g_main_loop_quit(loop_);
      } else {
        quit_early_ = true;
      }
      return;
    }
    // Through the queue, so that tasks posted before the exit still run and a
    // call made before the loop starts is not lost.
    auto posted = queue_->post([this] { g_main_loop_quit(loop_); });
    if (!posted) log::debug(kTarget, "[shell] exit after the event loop ended");
  }

  Status post_ui_task(std::function<void()> task) override { return queue_->post(std::move(task)); }
  bool on_ui_thread() const override { return queue_->on_ui_thread(); }

  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override {
    return call_on_ui(*queue_, "create window " + options.label,
                      [this, options]() { return create_on_ui(options); });
  }

  std::shared_ptr<Window> window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.first;
  }

  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, entry] : windows_)
      labels.push_back(label);
    return labels;
  }

  std::vector<Monitor> monitors() override {
    auto listed = call_on_ui(*queue_, "list monitors", [] { return list_monitors(); });
    return listed ? std::move(*listed) : std::vector<Monitor>{};
  }

  void emit(std::string_view event, const Json& payload,
            std::optional<std::string> target) override {
    hub_.emit(event, payload, target);
  }
  std::uint64_t listen(std::string event, NativeListener listener) override {
    return hub_.listen(std::move(event), std::move(listener));
  }
  void unlisten(std::uint64_t id) override { hub_.unlisten(id); }

  // Signal handlers, on the UI thread.
  void page_message(WindowState& state, std::string text);
  void load_changed(const std::shared_ptr<WindowState>& state, WebKitLoadEvent event);
  void process_failed(WindowState& state, WebProcessFailure kind);
  void window_destroyed(WindowState& state);

private:
  WebKitWebContext* make_web_context();
  static Result<std::vector<Monitor>> list_monitors();
  Result<std::shared_ptr<Window>> create_on_ui(const WindowOptions& options);
  std::vector<std::shared_ptr<WindowState>> take_windows();
  void drop_page(WindowState& state);

  ShellConfig config_;
  std::shared_ptr<UiQueue> queue_;
  ChannelHub hub_;
  std::atomic<bool> started_{false};
  std::atomic<int> exit_code_{0};
  GMainLoop* loop_ = nullptr;           // UI thread only
  bool quit_early_ = false;             // UI thread only
  WebKitWebContext* context_ = nullptr; // UI thread only
  std::mutex mutex_;
  std::vector<std::function<void(WebView&)>> webview_hooks_;
  std::map<std::string, std::pair<std::shared_ptr<GtkShellWindow>, std::shared_ptr<WindowState>>,
           std::less<>>
      windows_;
};

WebKitWebContext* GtkShellImpl::make_web_context() {
  // A context of its own: the scheme is registered once per context.
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  auto* server = new AssetServer{config_.assets, {}};
  if (config_.content_security_policy)
    server->content_security_policy =
        config_.content_security_policy(ShellOrigins{kOrigin, "", kOrigin});
  webkit_web_context_register_uri_scheme(context, kScheme, &serve_asset, server, [](gpointer data) {
    delete static_cast<AssetServer*>(data);
  });
  return context;
}

Result<std::vector<Monitor>> GtkShellImpl::list_monitors() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry{};
    GdkRectangle workarea{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    auto physical = [scale](const GdkRectangle& r) {
      return Frame{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
    };
    const char* model = gdk_monitor_get_model(monitor);
    monitors.push_back(Monitor{model != nullptr ? model : fmt::format("monitor-{}", i),
                               physical(geometry), physical(workarea), static_cast<double>(scale)});
  }
  return monitors;
}

// Connects `handler` with a strong reference to `state` as its data.
template <class Handler>
void connect(gpointer instance, const char* signal, Handler handler,
             const std::shared_ptr<WindowState>& state) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(handler), new std::shared_ptr<WindowState>(state),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WindowState>*>(data); },
      GConnectFlags{});
}

WindowState& state_of(gpointer data) { return **static_cast<std::shared_ptr<WindowState>*>(data); }

Result<std::shared_ptr<Window>> GtkShellImpl::create_on_ui(const WindowOptions& options) {
  if (context_ == nullptr)
    return fail("Failed to create window {}: the shell is not running", options.label);
  if (options.label.empty()) return fail("Failed to create a window: the label is empty");
  if (window(options.label) != nullptr)
    return fail("Failed to create window {}: a window with this label exists", options.label);

  auto state = std::make_shared<WindowState>();
  state->label = options.label;
  state->queue = queue_;
  state->shell = this;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window, options.title.c_str());
  gtk_window_set_default_size(gtk_window, std::max(1, options.width), std::max(1, options.height));
  if (options.x && options.y) gtk_window_move(gtk_window, *options.x, *options.y);
  gtk_window_set_decorated(gtk_window, options.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(gtk_window, options.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(gtk_window, options.skip_taskbar ? TRUE : FALSE);
  if (!options.focus_on_show) {
    gtk_window_set_accept_focus(gtk_window, FALSE);
    gtk_window_set_focus_on_map(gtk_window, FALSE);
  }
  if (options.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  // One content manager per view: its messages then name their window.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, kHandlerName);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (options.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  state->window = window;
  state->view = view;
  state->resizable = options.resizable;
  state->min_width = options.min_width;
  state->min_height = options.min_height;
  apply_size_hints(*state, options.width, options.height);

  connect(
      content, "script-message-received::vorma",
      +[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        WindowState& s = state_of(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        char* text =
            jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
        if (text == nullptr) return;
        std::string message(text);
        g_free(text);
        if (s.shell != nullptr) s.shell->page_message(s, std::move(message));
      },
      state);
  connect(
      view, "load-changed",
      +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto& holder = *static_cast<std::shared_ptr<WindowState>*>(data);
        if (holder->shell != nullptr) holder->shell->load_changed(holder, event);
      },
      state);
  connect(
      view, "web-process-terminated",
      +[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        WindowState& s = state_of(data);
        if (s.shell == nullptr) return;
        s.shell->process_failed(s, reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API
                                       ? WebProcessFailure::Unknown
                                       : WebProcessFailure::RenderExited);
      },
      state);
  connect(
      view, "notify::is-web-process-responsive",
      +[](GObject* object, GParamSpec*, gpointer data) {
        WindowState& s = state_of(data);
        const bool responsive =
            webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(object));
        const bool turned = s.responsive && !responsive;
        s.responsive = responsive;
        if (turned && s.shell != nullptr)
          s.shell->process_failed(s, WebProcessFailure::RenderUnresponsive);
      },
      state);
  connect(
      view, "button-press-event",
      +[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
        WindowState& s = state_of(data);
        s.press_button = event->button;
        s.press_x = event->x_root;
        s.press_y = event->y_root;
        s.press_time = event->time;
        return FALSE;
      },
      state);
  connect(
      view, "button-release-event",
      +[](GtkWidget*, GdkEventButton*, gpointer data) -> gboolean {
        state_of(data).press_button = 0;
        return FALSE;
      },
      state);
  connect(
      window, "destroy",
      +[](GtkWidget*, gpointer data) {
        WindowState& s = state_of(data);
        if (s.shell != nullptr) s.shell->window_destroyed(s);
      },
      state);

  auto handle = std::make_shared<GtkShellWindow>(state);
  {
    std::lock_guard lock(mutex_);
    windows_.emplace(options.label, std::make_pair(handle, state));
  }

  state->webview = std::make_unique<GtkWebViewHandle>(*state);
  std::vector<std::function<void(WebView&)>> hooks;
  {
    std::lock_guard lock(mutex_);
    hooks = webview_hooks_;
  }
  for (const auto& hook : hooks)
    hook(*state->webview);

  std::string uri = std::string(kOrigin) + "/index.html";
  if (!options.page_query.empty()) uri += "?" + options.page_query;
  webkit_web_view_load_uri(view, uri.c_str());

  if (options.visible) {
    gtk_widget_show_all(window);
  } else {
    gtk_widget_show(GTK_WIDGET(view));
  }
  log::debug(kTarget, "[shell] window {} opened at {}", options.label, uri);
  return std::static_pointer_cast<Window>(handle);
}

void GtkShellImpl::page_message(WindowState& state, std::string text) {
  auto page = state.page;
  if (!page) {
    log::debug(kTarget, "[shell] message from window {} between documents dropped", state.label);
    return;
  }
  // Handled after the signal returns: a command may close this very window.
  auto queued = queue_->defer([this, weak = std::weak_ptr<GtkPage>(page), text = std::move(text)] {
    auto page = weak.lock();
    if (page) hub_.receive(page, text);
  });
  if (!queued) log::debug(kTarget, "[shell] message from window {} dropped", state.label);
}

void GtkShellImpl::drop_page(WindowState& state) {
  if (!state.page) return;
  hub_.detach(*state.page);
  state.page.reset();
}

void GtkShellImpl::load_changed(const std::shared_ptr<WindowState>& state, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) {
    drop_page(*state);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    drop_page(*state);
    state->page = std::make_shared<GtkPage>(state);
  }
}

void GtkShellImpl::process_failed(WindowState& state, WebProcessFailure kind) {
  if (kind != WebProcessFailure::RenderUnresponsive) drop_page(state);
  const auto handlers = state.failure_handlers;
  for (const auto& handler : handlers) {
    if (auto handled = handler(kind); !handled)
      log::warn(kTarget, "[shell] window {}: handling a web process failure failed: {}",
                state.label, handled.error().message);
  }
}

void GtkShellImpl::window_destroyed(WindowState& state) {
  drop_page(state);
  state.window = nullptr;
  state.view = nullptr;
  std::lock_guard lock(mutex_);
  auto it = windows_.find(state.label);
  if (it != windows_.end() && it->second.second.get() == &state) windows_.erase(it);
}

std::vector<std::shared_ptr<WindowState>> GtkShellImpl::take_windows() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<WindowState>> states;
  for (auto& [label, entry] : windows_)
    states.push_back(entry.second);
  return states;
}

} // namespace

Result<std::unique_ptr<Shell>> make_gtk_shell(ShellConfig config) {
  if (config.assets == nullptr) return fail("Failed to start the GTK shell: no front-end assets");
  return std::unique_ptr<Shell>(std::make_unique<GtkShellImpl>(std::move(config)));
}

} // namespace vorma::shell
