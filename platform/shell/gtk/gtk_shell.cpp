// The gtk backend: the GLib main loop is the UI thread; every GTK and WebKit
// call happens there. Other threads reach it through the UI queue and, for
// window operations, wait for the answer.
#include "platform/shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <utility>

#include "platform/shell/channel.h"
#include "platform/shell/gtk/internal/file_dialog.h"
#include "platform/shell/gtk/internal/names.h"
#include "platform/shell/gtk/internal/pages.h"
#include "platform/shell/gtk/internal/rendering.h"
#include "platform/shell/gtk/internal/startup_id.h"
#include "platform/shell/gtk/internal/tray.h"
#include "platform/shell/gtk/internal/ui_queue.h"
#include "platform/shell/gtk/internal/window.h"
#include "platform/shell/gtk/internal/x11_pointer.h"
#include "platform/shell/media_files.h"
#include "vorma-core/log.h"

namespace vorma::shell {

namespace gtk_internal {

namespace {
// The name the page posts to, as window.webkit.messageHandlers.vorma. The signal detail in
// "script-message-received::vorma" in create_on_ui repeats it as a literal, so the two have to
// change together or page messages stop arriving.
constexpr const char* kHandlerName = "vorma";
} // namespace

// The GLib main loop in run() drives this object. Calls that touch GTK go through queue_ to the UI
// thread, and most of them block on call_on_ui for the result, while lookups by label just take
// mutex_. Each window is a pair: the handle callers hold and the WindowState that signal handlers
// share. Either may outlive the shell, so a state's shell, window and view pointers are cleared
// when their targets go and are checked before use.
class GtkShellImpl final : public Shell {
public:
  // Members are built in the order they are declared, not the order written here: trays_ reads
  // config_ and queue_, so both have to stay declared above it.
  explicit GtkShellImpl(ShellConfig config)
      : config_(std::move(config)), queue_(std::make_shared<UiQueue>()), hub_(*this),
        trays_(queue_, config_.app_identifier) {
    hub_.set_shell_op_policy(config_.allow_shell_op);
  }

  ~GtkShellImpl() override {
    // The handlers carry a bare `this`, and the default GtkSettings object belongs to GTK and
    // outlives the shell, so a theme change after this point would otherwise call into a dead
    // object.
    for (const gulong id : theme_watches_)
      g_signal_handler_disconnect(gtk_settings_, id);
    // Windows go while the hub they report to still exists.
    for (const auto& window : take_windows()) {
      // Destroying the widget emits "destroy", which runs window_destroyed and erases the entry
      // from windows_. The loop walks a copy of the list, so that erase does not disturb it. loop_
      // is null again once run() has returned, so losing the last window here asks for no exit.
      if (window->window != nullptr) gtk_widget_destroy(window->window);
      // A caller may still hold the window's handle, and with it the state. With a null shell,
      // late signals and queued work find nothing to call.
      window->shell = nullptr;
    }
    trays_.destroy_all();
    queue_->close();
    if (context_ != nullptr) g_object_unref(context_);
  }

  std::string_view backend_name() const override { return "gtk"; }

  Status allow_media_folder(const std::filesystem::path& folder) override {
    return media_->allow(folder);
  }

  // The handler goes straight to the hub, which passes it the commands that page_message feeds in.
  void set_invoke_handler(InvokeHandler handler) override {
    hub_.set_invoke_handler(std::move(handler));
  }
  // Hooks are read once per window, in create_on_ui, so a hook added now applies to windows
  // created later and not to those already open.
  void add_webview_ready_hook(std::function<void(WebView&)> hook) override {
    std::lock_guard lock(mutex_);
    webview_hooks_.push_back(std::move(hook));
  }

  // Blocks the calling thread, which becomes the UI thread, until exit() stops the loop, and
  // returns the code given to exit(). Returns 1 without running on_ready when there is no display
  // or when the shell has already run once.
  int run(std::function<void()> on_ready) override {
    if (!gtk_init_check(nullptr, nullptr)) {
      log::error(kTarget, "[shell] GTK could not open the display");
      queue_->close();
      return 1;
    }
    give_startup_id(gdk_display_get_default(), config_.startup_id);
    // The exchange sets the flag and reads its old value in one step, so of two calls just one can
    // go on to create the context and the loop.
    if (started_.exchange(true)) {
      log::error(kTarget, "[shell] the GTK shell runs only once");
      return 1;
    }
    // create_on_ui and create_tray take a null context_ to mean that the shell is not running, so
    // it has to exist before the loop can run a task that creates a window.
    context_ = make_web_context();
    gpu_drawing_ = has_render_node();
    if (!gpu_drawing_) log::info(kTarget, "[shell] no GPU render node: pages draw in software");
    watch_theme();
    loop_ = g_main_loop_new(nullptr, FALSE);
    queue_->open();

    // The callback moves to the heap because GLib carries only a pointer. The destroy function
    // frees it when the source goes, and G_SOURCE_REMOVE makes that happen after a single call.
    auto* ready = new std::function<void()>(std::move(on_ready));
    // An idle source runs from inside the loop, so on_ready can already call exit() and find loop_
    // set. Default priority, instead of the lower idle one, keeps it from waiting behind redraws.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto& callback = *static_cast<std::function<void()>*>(data);
          if (callback) callback();
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });

    // A quit sent to a loop that is not running yet has no effect, because g_main_loop_run marks
    // the loop as running when it starts. An exit from the UI thread before loop_ existed is
    // therefore remembered in quit_early_, and the loop is skipped, on_ready included.
    if (!quit_early_) g_main_loop_run(loop_);
    // From here on posts are refused, so a caller on another thread gets an error instead of
    // leaving work for a loop that has ended.
    queue_->close();
    g_main_loop_unref(loop_);
    // exit() and window_destroyed test this pointer, so it must not keep pointing at the freed
    // loop.
    loop_ = nullptr;
    return exit_code_.load();
  }

  // Stores the code before asking the loop to stop, so run() reads it after the loop returns. If
  // exit() is called more than once before then, the last code stored wins.
  void exit(int code) override {
    exit_code_.store(code);
    // On the UI thread the loop is told to quit directly, without passing through the queue. A
    // task still waiting there gets no promise of running first, unlike with an exit from another
    // thread.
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

  // The options are copied into the task, and the caller waits until create_on_ui has answered on
  // the UI thread.
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override {
    return call_on_ui(*queue_, "create window " + options.label,
                      [this, options]() { return create_on_ui(options); });
  }

  // Null means that no window has this label now. mutex_ is not recursive, so code that already
  // holds it must not call this.
  std::shared_ptr<Window> window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.first;
  }

  // A snapshot in alphabetical order, since windows_ is a sorted map. A window may open or close
  // as soon as the lock is released.
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, entry] : windows_)
      labels.push_back(label);
    return labels;
  }

  // A failed call to the UI thread gives an empty list, the same answer as having no display.
  std::vector<Monitor> monitors() override {
    auto listed = call_on_ui(*queue_, "list monitors", [] { return list_monitors(); });
    return listed ? std::move(*listed) : std::vector<Monitor>{};
  }

  Result<ScreenPoint> pointer_position() override {
    return call_on_ui(*queue_, "read the pointer position", []() -> Result<ScreenPoint> {
      GdkDisplay* display = gdk_display_get_default();
      GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
      if (pointer == nullptr) return fail("Failed to read the pointer position: no pointer");
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      // GDK answers in the monitor's logical units; frames here are physical.
      GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
      // The scale is kept at 1 or more and is 1 when no monitor is found. For example, GDK's point
      // (100, 50) on a monitor of scale 2 is returned as (200, 100).
      const int scale = monitor != nullptr ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
      return ScreenPoint{x * scale, y * scale};
    });
  }

  Result<bool> primary_button_down() override {
    return call_on_ui(*queue_, "read the pointer's buttons", []() -> Result<bool> {
      GdkDisplay* display = gdk_display_get_default();
      if (display == nullptr) return fail("Failed to read the pointer's buttons: no display");
      // The X11 helper is asked first. When it has no answer, the GDK state mask below is used
      // instead, read relative to the root window so that the pointer need not be over one of our
      // windows.
      if (const auto down = x11_primary_button_down(display)) return *down;
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
      if (pointer == nullptr) return fail("Failed to read the pointer's buttons: no pointer");
      GdkModifierType state{};
      gdk_window_get_device_position(
          gdk_screen_get_root_window(gdk_display_get_default_screen(display)), pointer, nullptr,
          nullptr, &state);
      return (state & GDK_BUTTON1_MASK) != 0;
    });
  }

  Result<std::shared_ptr<Tray>> create_tray(TrayOptions options, TrayMenuHandler on_item) override {
    return call_on_ui(*queue_, "build the tray icon",
                      [this, options = std::move(options),
                       on_item = std::move(on_item)]() -> Result<std::shared_ptr<Tray>> {
                        // The check runs on the UI thread, where context_ is written, so it needs
                        // no lock.
                        if (context_ == nullptr)
                          return fail("Failed to build the tray icon: the shell is not running");
                        return trays_.create_on_ui(options, on_item);
                      });
  }

  void show_open_chooser(const OpenFileDialog& dialog, ChooserKind kind,
                         ChooserDone done) override {
    // The two chooser paths differ in their answers. The GTK dialog gives one optional path and
    // the native one a list, so the single path is wrapped to give `done` the same shape either
    // way.
    if (kind == ChooserKind::OpenFile) {
      // GTK's own dialog here: only it runs the programs filter.
      return show_on_ui(std::move(done), [this, dialog](ChooserDone settle) {
        show_open_file_dialog(parent_window(dialog.parent_label), dialog,
                              [settle = std::move(settle)](FileDialogAnswer chosen) {
                                if (!chosen) return settle(std::unexpected(chosen.error()));
                                std::vector<std::filesystem::path> paths;
                                // An answer that holds no path leaves the list empty, so `done`
                                // gets a success with zero paths and not an error.
                                if (*chosen) paths.push_back(std::move(**chosen));
                                settle(std::move(paths));
                              });
      });
    }
    const NativeChoice choice =
        kind == ChooserKind::Folder ? NativeChoice::Folder : NativeChoice::Files;
    show_on_ui(std::move(done), [this, dialog, choice](ChooserDone settle) {
      show_native_file_dialog(parent_window(dialog.parent_label), dialog, choice,
                              std::move(settle));
    });
  }

  void show_save_chooser(const SaveFileDialog& dialog, ChooserDone done) override {
    show_on_ui(std::move(done), [this, dialog](ChooserDone settle) {
      show_native_save_dialog(parent_window(dialog.parent_label), dialog, std::move(settle));
    });
  }

  void emit(std::string_view event, const OrderedJson& payload,
            std::optional<std::string> target) override {
    hub_.emit(event, payload, target);
  }
  Status emit_payload_text(std::string_view event, std::string payload_json,
                           std::optional<std::string> target) override {
    hub_.emit_payload_text(event, payload_json, target);
    return {};
  }
  std::uint64_t listen(std::string event, NativeListener listener) override {
    return hub_.listen(std::move(event), std::move(listener));
  }
  void unlisten(std::uint64_t id) override { hub_.unlisten(id); }

  // The work of the web view's signals, run from the UI queue.
  void page_message(WindowState& state, JSCValue* value);
  void load_changed(const std::shared_ptr<WindowState>& state, WebKitLoadEvent event);
  void process_failed(WindowState& state, WebProcessFailure kind);
  void responsiveness_changed(WindowState& state, bool responsive);
  // Signal handlers, on the UI thread.
  void window_destroyed(WindowState& state);
  void theme_settings_changed();

private:
  void watch_theme();
  // Finds the window to attach a dialog to. Null is returned for an unknown label and for a window
  // whose widget is already destroyed. It has to run on the UI thread, because the widget pointer
  // is cleared there.
  GtkWindow* parent_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label);
        it != windows_.end() && it->second.second->window != nullptr)
      return GTK_WINDOW(it->second.second->window);
    return nullptr;
  }

  // Shows a chooser from the UI thread; `show` gets the callback that
  // answers it. A chooser that cannot be shown any more answers at once.
  template <class Show> void show_on_ui(ChooserDone done, Show show) {
    // Both the queued task and the refusal below may need the callback, so they share one copy. If
    // the post is refused, `done` runs on the caller's thread, otherwise on whatever path the
    // chooser answers from.
    auto answer = std::make_shared<ChooserDone>(std::move(done));
    auto posted = queue_->post([show = std::move(show), answer]() mutable {
      show([answer](ChosenPaths chosen) { (*answer)(std::move(chosen)); });
    });
    if (!posted) (*answer)(fail("Failed to open the file dialog: {}", posted.error().message));
  }

  WebKitWebContext* make_web_context();
  static Result<std::vector<Monitor>> list_monitors();
  Result<std::shared_ptr<Window>> create_on_ui(const WindowOptions& options);
  std::vector<std::shared_ptr<WindowState>> take_windows();
  void drop_page(WindowState& state);

  ShellConfig config_;
  // Shared with the AssetServer that the web context owns, so a folder allowed while pages are
  // open also counts for their later requests.
  std::shared_ptr<MediaScope> media_ = std::make_shared<MediaScope>();
  std::shared_ptr<UiQueue> queue_;
  // Holds the link between pages and native code. load_changed gives each window a new page and
  // drop_page detaches the old one, so the hub must outlive the windows.
  ChannelHub hub_;
  TrayRegistry trays_; // UI thread only
  std::atomic<bool> started_{false};
  std::atomic<int> exit_code_{0};
  // Set only while run() is between creating the loop and releasing it. A null value tells exit()
  // and window_destroyed that there is no loop to stop.
  GMainLoop* loop_ = nullptr;           // UI thread only
  bool quit_early_ = false;             // UI thread only
  WebKitWebContext* context_ = nullptr; // UI thread only
  bool gpu_drawing_ = true;             // UI thread only
  // Borrowed from GTK and not released here. It stays null if GTK has no default settings, and
  // then no theme handlers are connected.
  GtkSettings* gtk_settings_ = nullptr; // UI thread only
  std::vector<gulong> theme_watches_;
  Theme theme_ = Theme::Light; // UI thread only
  // Guards webview_hooks_ and windows_, which other threads read. Callbacks run with it released,
  // because a hook or handler may call back into methods that lock it.
  std::mutex mutex_;
  std::vector<std::function<void(WebView&)>> webview_hooks_;
  // Holds strong references, so a window stays open when its creator drops the handle and leaves
  // the map when its widget is destroyed. The transparent comparator std::less<> lets window()
  // search by string_view without building a string.
  std::map<std::string, std::pair<std::shared_ptr<GtkShellWindow>, std::shared_ptr<WindowState>>,
           std::less<>>
      windows_;
};

// Sets up the one context that the shell's web views share. run() calls it after GTK is
// initialised, and the caller owns the reference, which the destructor releases.
WebKitWebContext* GtkShellImpl::make_web_context() {
  // A context of its own: the scheme is registered once per context.
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure gives its pages a secure context and keeps them from being blocked
  // as mixed content. Marking it CORS enabled lets cross-origin requests to it follow the CORS
  // rules instead of being refused outright.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  auto* server = new AssetServer{config_.assets, {}, media_, queue_};
  // The policy is computed once, here, so the same text serves the pages for the life of the
  // context.
  if (config_.content_security_policy)
    server->content_security_policy =
        config_.content_security_policy(ShellOrigins{kOrigin, "", kOrigin, ""});
  // The context takes ownership of the server and deletes it through the last argument, so nothing
  // else may free it.
  webkit_web_context_register_uri_scheme(context, kScheme, &serve_asset, server, [](gpointer data) {
    delete static_cast<AssetServer*>(data);
  });
  return context;
}

// Converts GDK's logical rectangles to physical pixels. With a scale of 2, a monitor at (1920, 0)
// of 1280 by 720 becomes a frame at (3840, 0) of 2560 by 1440. A monitor without a model name is
// called by its index, such as "monitor-0".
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

namespace {

// Connects `handler` with a strong reference to `state` as its data.
template <class Handler>
void connect(gpointer instance, const char* signal, Handler handler,
             const std::shared_ptr<WindowState>& state, GConnectFlags flags = GConnectFlags{}) {
  // GLib keeps one plain pointer per handler, so the shared_ptr itself is put on the heap. The
  // closure's destroy function deletes it when the handler is disconnected or the instance is
  // finalised. The state therefore lives at least as long as any signal that can reach it.
  g_signal_connect_data(
      instance, signal, G_CALLBACK(handler), new std::shared_ptr<WindowState>(state),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WindowState>*>(data); },
      flags);
}

// Valid only for handlers attached with connect(), since the pointer has to be the heap shared_ptr
// made there.
WindowState& state_of(gpointer data) { return **static_cast<std::shared_ptr<WindowState>*>(data); }

// WebKit emits its views' signals from its IPC and timers, which run under
// frames of its JavaScriptCore library (it holds WebKit's run loop), and the
// leak suppressions match that library whole. So a handler of those signals
// takes only what WebKit hands it and queues `work(shell, state)`: the
// project's allocations are then traced from the UI queue, and a window's load
// events and messages are handled in the order WebKit delivered them, each
// after its signal has returned. Nothing runs for a window destroyed meanwhile.
template <class Work> void after_webkit_signal(gpointer data, Work work) {
  // Must be called while the signal runs, because `data` belongs to the handler. The queued task
  // keeps a weak reference, so it does not prolong the state's life, and the lock inside it holds
  // the state until `work` returns.
  const auto& state = *static_cast<std::shared_ptr<WindowState>*>(data);
  auto queued =
      state->queue->defer([weak = std::weak_ptr<WindowState>(state), work = std::move(work)] {
        const auto state = weak.lock();
        if (state && state->shell != nullptr && state->view != nullptr) work(*state->shell, state);
      });
  if (!queued) log::debug(kTarget, "[shell] an event of window {} came too late", state->label);
}

void deliver(WindowState& state, WindowEvent::Kind kind) {
  WindowEvent event;
  event.kind = kind;
  deliver_window_event(state, event);
}

// Atoms are interned, so comparing the pointers is enough to compare the names.
bool offers_uri_list(GdkDragContext* context, GdkAtom uri_list) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
       target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  return false;
}

// The local files among a drop's URIs, in their order.
std::vector<std::filesystem::path> dropped_files(GtkSelectionData* data) {
  std::vector<std::filesystem::path> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    gchar* file = g_filename_from_uri(*uri, nullptr, nullptr);
    if (file == nullptr) continue;
    paths.emplace_back(file);
    g_free(file);
  }
  g_strfreev(uris);
  return paths;
}

// The window events the handler hears: resizes (after GTK has recorded the
// new state, so that a maximized query answers for it), close requests, focus
// and dropped files. A drop is taken from the web view only while the window
// has a handler; otherwise the page keeps it.
void connect_window_events(GtkWidget* window, GtkWidget* view,
                           const std::shared_ptr<WindowState>& state) {
  connect(
      window, "configure-event",
      +[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
        WindowState& s = state_of(data);
        // GTK sends this event for moves as well. With 800 by 600 already seen, a move reports 800
        // by 600 again and is dropped, while 801 by 600 is delivered.
        if (event->width == s.seen_width && event->height == s.seen_height) return FALSE;
        s.seen_width = event->width;
        s.seen_height = event->height;
        deliver(s, WindowEvent::Kind::Resized);
        return FALSE;
      },
      state, G_CONNECT_AFTER);
  connect(
      window, "window-state-event",
      +[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
        // Changes to other state bits, such as focus or iconified, are ignored. Maximizing may
        // also change the size, so the handler can hear Resized twice for it.
        if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0)
          deliver(state_of(data), WindowEvent::Kind::Resized);
        return FALSE;
      },
      state, G_CONNECT_AFTER);
  connect(
      window, "delete-event",
      +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        WindowEvent event;
        event.kind = WindowEvent::Kind::CloseRequested;
        deliver_window_event(state_of(data), event);
        // The event is passed by reference and the handler may set prevent_close in it. TRUE stops
        // GTK from destroying the window; FALSE lets the default go on to "destroy" and so to
        // window_destroyed.
        return event.prevent_close ? TRUE : FALSE;
      },
      state);
  connect(
      window, "notify::is-active",
      +[](GObject* object, GParamSpec*, gpointer data) {
        WindowEvent event;
        event.kind = WindowEvent::Kind::Focused;
        event.focused = gtk_window_is_active(GTK_WINDOW(object));
        deliver_window_event(state_of(data), event);
      },
      state);
  connect(
      view, "drag-drop",
      +[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
          gpointer data) -> gboolean {
        WindowState& s = state_of(data);
        const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
        // FALSE leaves the drop to the web view's own handling, as when plain text is dragged.
        // TRUE claims it, and the data requested below then arrives in "drag-data-received".
        if (!s.event_handler || !offers_uri_list(context, uri_list)) return FALSE;
        s.drop_pending = true;
        gtk_drag_get_data(widget, context, uri_list, time);
        return TRUE;
      },
      state);
  connect(
      view, "drag-data-received",
      +[](GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
          guint, guint time, gpointer data) {
        WindowState& s = state_of(data);
        // The web view asks for drag data too, for its own drops. The flag marks the data that the
        // handler above requested, and the rest passes through untouched.
        if (!s.drop_pending) return;
        s.drop_pending = false;
        // Without this the web view would also process the same data and could act on the files
        // itself.
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        WindowEvent event;
        event.kind = WindowEvent::Kind::FileDrop;
        event.paths = dropped_files(selection);
        // The drag is finished before the event goes out, so its source does not wait for the
        // window's handler. It counts as successful only if a local file was found, and the source
        // is told not to delete its data.
        gtk_drag_finish(context, event.paths.empty() ? FALSE : TRUE, FALSE, time);
        if (!event.paths.empty()) deliver_window_event(s, event);
      },
      state);
}

} // namespace

// Builds the window in a fixed order: state, widgets, signal handlers, entry in windows_, hooks,
// then the first load. Each step relies on those before it. It runs on the UI thread, as do the
// changes to windows_, so no other window can take the label between the check and the insertion.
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
  // Sizes below 1 are raised to 1, since GTK reads -1 as "not set". The position is applied only
  // when both coordinates are given.
  gtk_window_set_default_size(gtk_window, std::max(1, options.width), std::max(1, options.height));
  if (options.x && options.y) gtk_window_move(gtk_window, *options.x, *options.y);
  gtk_window_set_decorated(gtk_window, options.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(gtk_window, options.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(gtk_window, options.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_focus_on_map(gtk_window, options.focus_on_show ? TRUE : FALSE);
  // When accept_focus is not given, it follows focus_on_show, so a window that should not take
  // focus on appearing cannot take it later either.
  gtk_window_set_accept_focus(gtk_window,
                              options.accept_focus.value_or(options.focus_on_show) ? TRUE : FALSE);
  // The visual has to be chosen before the window is realised. Being app-paintable stops GTK from
  // drawing the theme's background, and the view's own background is cleared further down; it
  // takes all of these for the desktop to show through.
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
  // The view holds its own reference now, so `content` is still valid for the signal connected
  // below.
  g_object_unref(content);
  if (!gpu_drawing_)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (options.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // The window now owns the view and takes it along when destroyed, which is why window_destroyed
  // clears both pointers.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  state->window = window;
  state->view = view;
  state->resizable = options.resizable;
  state->min_width = options.min_width;
  state->min_height = options.min_height;
  state->on_page_load = options.on_page_load;
  apply_size_hints(*state, options.width, options.height);

  connect(
      content, "script-message-received::vorma",
      +[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // WebKit owns the value only during the signal, while the work runs later from the queue.
        // The extra reference keeps it alive until then and is dropped with the task.
        std::shared_ptr<JSCValue> held(JSC_VALUE(g_object_ref(value)), g_object_unref);
        after_webkit_signal(data,
                            [held](GtkShellImpl& shell, const std::shared_ptr<WindowState>& s) {
                              shell.page_message(*s, held.get());
                            });
      },
      state);
  connect(
      view, "load-changed",
      +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        after_webkit_signal(data,
                            [event](GtkShellImpl& shell, const std::shared_ptr<WindowState>& s) {
                              shell.load_changed(s, event);
                            });
      },
      state);
  connect(
      view, "web-process-terminated",
      +[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        // A process that the application ended itself is reported as Unknown; the other reasons,
        // such as a crash or exceeding the memory limit, count as RenderExited.
        const WebProcessFailure kind = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API
                                           ? WebProcessFailure::Unknown
                                           : WebProcessFailure::RenderExited;
        after_webkit_signal(data,
                            [kind](GtkShellImpl& shell, const std::shared_ptr<WindowState>& s) {
                              shell.process_failed(*s, kind);
                            });
      },
      state);
  connect(
      view, "notify::is-web-process-responsive",
      +[](GObject* object, GParamSpec*, gpointer data) {
        // Read now: the queued work sees each change, however quickly it turns back.
        const bool responsive =
            webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(object));
        after_webkit_signal(
            data, [responsive](GtkShellImpl& shell, const std::shared_ptr<WindowState>& s) {
              shell.responsiveness_changed(*s, responsive);
            });
      },
      state);
  connect(
      view, "button-press-event",
      +[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
        WindowState& s = state_of(data);
        // Keeps the details of the latest press, which a window drag started afterwards needs:
        // button, root position and time. FALSE lets the web view handle the press as usual.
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
        // Zero means that no press is outstanding, as GDK numbers its buttons from 1.
        state_of(data).press_button = 0;
        return FALSE;
      },
      state);
  connect_window_events(window, GTK_WIDGET(view), state);
  connect(
      window, "destroy",
      +[](GtkWidget*, gpointer data) {
        WindowState& s = state_of(data);
        if (s.shell != nullptr) s.shell->window_destroyed(s);
      },
      state);

  auto handle = std::make_shared<GtkShellWindow>(state);
  {
    // Registered before the hooks and the load, so a hook can already find the window by its
    // label.
    std::lock_guard lock(mutex_);
    windows_.emplace(options.label, std::make_pair(handle, state));
  }

  state->webview = std::make_unique<GtkWebViewHandle>(*state);
  std::vector<std::function<void(WebView&)>> hooks;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the hooks run unlocked; one that calls window() or adds another hook would
    // otherwise deadlock on mutex_.
    hooks = webview_hooks_;
  }
  for (const auto& hook : hooks)
    hook(*state->webview);

  // Loading comes after the hooks, so what they set up on the view is in place for the first
  // document. The page "/main.html" with the query "tab=2" loads as the origin followed by
  // "/main.html?tab=2".
  std::string uri = std::string(kOrigin) + options.page;
  if (!options.page_query.empty()) uri += "?" + options.page_query;
  webkit_web_view_load_uri(view, uri.c_str());

  if (options.visible) {
    gtk_widget_show_all(window);
  } else {
    // The view is shown even though the window stays hidden, so showing the window later is enough
    // to reveal the page.
    gtk_widget_show(GTK_WIDGET(view));
  }
  log::debug(kTarget, "[shell] window {} opened at {}", options.label, uri);
  return std::static_pointer_cast<Window>(handle);
}

// A string is passed on as it is and any other value as compact JSON, so posting the object {a: 1}
// gives the text {"a":1}. A value with no JSON form, such as undefined, gives null and is ignored.
void GtkShellImpl::page_message(WindowState& state, JSCValue* value) {
  char* text =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  if (text == nullptr) return;
  const std::string message(text);
  g_free(text);
  // Held through the call: a command may close this very window.
  const std::shared_ptr<PageConnection> page = state.page;
  if (!page) {
    log::debug(kTarget, "[shell] message from window {} between documents dropped", state.label);
    return;
  }
  hub_.receive(page, message);
}

// Detaches the page from the hub before letting go of it, and does nothing when there is none.
// Several paths may therefore call it in turn: load start, commit, process failure and window
// destruction.
void GtkShellImpl::drop_page(WindowState& state) {
  if (!state.page) return;
  hub_.detach(*state.page);
  state.page.reset();
}

// A page connection exists from the commit of one document to the start of the next load. Messages
// handled in between find no page and are dropped, so a leaving document cannot speak for the new
// one. Redirects change nothing here.
void GtkShellImpl::load_changed(const std::shared_ptr<WindowState>& state, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) {
    drop_page(*state);
    if (state->on_page_load) state->on_page_load(PageLoad::Started);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    drop_page(*state);
    state->page = std::make_shared<GtkPage>(state);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (state->on_page_load) state->on_page_load(PageLoad::Finished);
  }
}

void GtkShellImpl::process_failed(WindowState& state, WebProcessFailure kind) {
  // An unresponsive process may recover and still has its document, so its page stays connected.
  // In the other cases the document is gone.
  if (kind != WebProcessFailure::RenderUnresponsive) drop_page(state);
  // Iterates over a copy, so a handler may change the list while it runs. A handler that fails is
  // logged and the next one is still called.
  const auto handlers = state.failure_handlers;
  for (const auto& handler : handlers) {
    if (auto handled = handler(kind); !handled)
      log::warn(kTarget, "[shell] window {}: handling a web process failure failed: {}",
                state.label, handled.error().message);
  }
}

void GtkShellImpl::responsiveness_changed(WindowState& state, bool responsive) {
  // Only the turn from responsive to unresponsive is reported. The readings true, false, false,
  // true give one failure, and the recovery just arms the next report.
  const bool turned = state.responsive && !responsive;
  state.responsive = responsive;
  if (turned) process_failed(state, WebProcessFailure::RenderUnresponsive);
}

// Runs inside the widget's "destroy" signal. The page goes first, then the pointers are cleared,
// which stops work already queued by after_webkit_signal from touching the dead view.
void GtkShellImpl::window_destroyed(WindowState& state) {
  drop_page(state);
  state.window = nullptr;
  state.view = nullptr;
  bool last_window = false;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(state.label);
    // Compares the state itself and not just the label, so a window that is not the registered one
    // cannot remove another's entry.
    if (it == windows_.end() || it->second.second.get() != &state) return;
    windows_.erase(it);
    last_window = windows_.empty();
  }
  // Closing the last window while the loop runs is a request to exit,
  // answered like any other; windows torn down after the loop are not.
  if (last_window && loop_ != nullptr && g_main_loop_is_running(loop_)) request_exit_from_shell();
}

void GtkShellImpl::watch_theme() {
  gtk_settings_ = gtk_settings_get_default();
  if (gtk_settings_ == nullptr) return;
  // The theme at start is the baseline that later changes are compared with; it is not itself sent
  // as an event.
  theme_ = desktop_theme(gtk_settings_);
  auto changed = +[](GObject*, GParamSpec*, gpointer data) {
    static_cast<GtkShellImpl*>(data)->theme_settings_changed();
  };
  for (const char* signal : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"})
    theme_watches_.push_back(g_signal_connect(gtk_settings_, signal, G_CALLBACK(changed), this));
}

// Both settings may change for one switch of the desktop: only a change of
// the resulting theme is reported.
void GtkShellImpl::theme_settings_changed() {
  const Theme now = desktop_theme(gtk_settings_);
  if (now == theme_) return;
  theme_ = now;
  // Works on a copy of the list, so a handler that closes or opens a window during the loop
  // neither deadlocks nor breaks the iteration.
  for (const auto& state : take_windows()) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::ThemeChanged;
    event.theme = now;
    deliver_window_event(*state, event);
  }
}

// Returns copies of the shared pointers and leaves windows_ as it is. The states stay alive for
// the caller even if their windows are destroyed meanwhile.
std::vector<std::shared_ptr<WindowState>> GtkShellImpl::take_windows() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<WindowState>> states;
  for (auto& [label, entry] : windows_)
    states.push_back(entry.second);
  return states;
}

} // namespace gtk_internal

// Has to run early: setenv is unsafe once other threads read the environment, and WebKit's
// processes inherit the variable when they start. run() takes the startup id from ShellConfig, so
// the caller has to carry the returned id over to there.
ShellEnvironment prepare_gtk_environment() {
  // A value the user set stands.
  if (!gtk_internal::has_render_node()) ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  return ShellEnvironment{.startup_id = gtk_internal::take_startup_id()};
}

// Checks the assets here so that the failure comes back as an error before any window exists. The
// pointer is borrowed: the shell stores it for serving pages and does not free it, so the table
// must outlive the shell.
Result<std::unique_ptr<Shell>> make_gtk_shell(ShellConfig config) {
  if (config.assets == nullptr) return fail("Failed to start the GTK shell: no front-end assets");
  return std::unique_ptr<Shell>(std::make_unique<gtk_internal::GtkShellImpl>(std::move(config)));
}

} // namespace vorma::shell
