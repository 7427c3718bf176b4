// The application shell: native windows by label that show the web front end,
// the command and event channel to its pages, and the UI thread.
//
// Two backends implement it: `gtk` (GTK 3 + WebKitGTK) and `loopback` (pages
// served over HTTP and WebSocket on 127.0.0.1, for browsers and headless runs).
//
//   auto shell = vorma::shell::create_shell(config);
//   shell->set_invoke_handler(dispatch);
//   return shell->run([&] { setup(*shell); });
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/invocation.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::shell {

class AssetTable;

struct Frame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Frame&) const = default;
};

// A point on the virtual screen, in physical pixels.
struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct Monitor {
  std::string name;
  Frame frame;     // in physical pixels
  Frame work_area; // the frame less panels and docks
  double scale = 1.0;
};

// A window's page began to load, or finished loading (its document and
// scripts have run: in `loopback`, once the page's channel is connected), or
// went away with no page left in its place (in `loopback`, its last browser tab
// closed; a native web view's page goes only with its window or a new load).
enum class PageLoad { Started, Finished, Gone };
// Runs on the UI thread, for every load of the window's page.
using PageLoadHandler = std::function<void(PageLoad)>;

struct WindowOptions {
  std::string label;
  // The front end's page, a path of the asset table: the application's page,
  // or a page of its own such as "/overlay.html".
  std::string page = "/index.html";
  // The front end's page parameters, such as "window=notification&slot=2";
  // the main window has none.
  std::string page_query;
  std::string title = "Vorma";
  int width = 1200;
  int height = 800;
  std::optional<int> x;
  std::optional<int> y;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  // Whether showing the window gives it the keyboard focus.
  bool focus_on_show = true;
  // Whether the window can take the keyboard focus at all (a click on it, or
  // `set_focus`); unset: only a window that takes it on show can.
  std::optional<bool> accept_focus;
  bool resizable = true;
  bool skip_taskbar = false;
  // Hears each load of the page, from the first one on.
  PageLoadHandler on_page_load;
};

// The desktop's light or dark appearance.
enum class Theme { Light, Dark };

// Something that happened to a window, as its event handler hears it.
struct WindowEvent {
  enum class Kind {
    Resized,        // the size or the maximized state changed
    CloseRequested, // the user (or `request_close`) asked the window to close
    Focused,        // the window gained or lost the focus: `focused`
    ThemeChanged,   // the desktop switched to `theme`
    FileDrop,       // files were dropped on the window: `paths`, in the drop's order
  };
  Kind kind = Kind::Resized;
  bool focused = false;
  Theme theme = Theme::Light;
  std::vector<std::filesystem::path> paths{};
  // A handler of CloseRequested sets this to keep the window open.
  bool prevent_close = false;
};

// Runs on the UI thread, one event at a time.
using WindowEventHandler = std::function<void(WindowEvent&)>;

// One native window. Every operation may be called from any thread: the
// backend carries it to the UI thread and waits there for the answer, so a
// caller must not hold a lock that a UI task takes.
class Window {
public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Status minimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Result<bool> is_maximized() = 0;
  // The light or dark appearance the window follows; a backend that cannot
  // tell refuses.
  virtual Result<Theme> theme() { return fail("window {} cannot tell its theme", label()); }
  // Asks the window to close; the window is gone from the shell afterwards.
  virtual Status close() = 0;
  // Asks the window to close as its close button does: its event handler
  // hears CloseRequested first and may keep it open. Without a handler it
  // closes as `close` does.
  virtual Status request_close() { return close(); }
  // Installs the handler of this window's events, replacing any earlier one;
  // the events a backend can observe are delivered to it. A backend that
  // observes none refuses.
  virtual Status set_event_handler(WindowEventHandler handler) {
    (void)handler;
    return fail("window {} reports no events", label());
  }
  virtual Status set_always_on_top(bool on) = 0;
  virtual Result<Frame> frame() = 0;
  virtual Status set_frame(const Frame& frame) = 0;
  virtual Status set_min_size(int width, int height) = 0;
  virtual Status start_dragging() = 0;
  // The window's outer frame (borders included), in physical pixels; an
  // undecorated window's equals its frame.
  virtual Result<Frame> outer_frame() { return frame(); }
  // Physical pixels per logical unit of the monitor the window is on.
  virtual Result<double> scale_factor() { return 1.0; }
  // Moves or sizes the window alone, in physical pixels.
  virtual Status set_position(int x, int y) {
    VORMA_ASSIGN_OR_RETURN(Frame now, frame());
    return set_frame({x, y, now.width, now.height});
  }
  virtual Status set_size(int width, int height) {
    VORMA_ASSIGN_OR_RETURN(Frame now, frame());
    return set_frame({now.x, now.y, width, height});
  }
  // Puts this window directly behind `above` in the stacking order, without
  // moving, sizing or activating either. A backend without a stacking order refuses.
  virtual Status stack_below(Window& above) {
    (void)above;
    return fail("window {} cannot be stacked", label());
  }
  // Hides the window and unmaps its native window too, so that no window
  // manager keeps a trace of it on screen.
  virtual Status hide_unmapped() { return hide(); }
  // Loads the window's page again.
  virtual Status reload() = 0;
};

// How a process behind a web view failed, numbered as web-view runtimes usually
// number them. Only the render process's exit and hang call for a reload.
enum class WebProcessFailure : int {
  BrowserExited = 0,
  RenderExited = 1,
  RenderUnresponsive = 2,
  FrameRenderExited = 3,
  UtilityExited = 4,
  SandboxExited = 5,
  GpuExited = 6,
  PluginExited = 7,
  PluginBrokerExited = 8,
  Unknown = 9,
};

// The web view of one window, as handed to web-view-ready hooks.
class WebView {
public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  // Calls `handler` on the UI thread each time a process behind this web view
  // fails, for as long as the web view lives. The handler's status is the
  // outcome of what it did about it (a reload).
  virtual Status watch_process_failures(std::function<Status(WebProcessFailure)> handler) = 0;
  virtual Status reload() = 0;
};

// The addresses through which a backend serves pages; the content security
// policy is written for them.
struct ShellOrigins {
  std::string page;  // "vorma://localhost" or "http://127.0.0.1:PORT"
  std::string ipc;   // where the channel connects ("" when it needs no address)
  std::string media; // where media files are served from
  // Who may show the pages in a frame: in `loopback` the page origin, whose
  // main page shows the other windows in frames; empty for nobody.
  std::string frame_ancestors;
};

struct ShellConfig {
  const AssetTable* assets = nullptr;
  // Produces the page's Content-Security-Policy header for this backend's origins.
  std::function<std::string(const ShellOrigins&)> content_security_policy;
  // Names the shell's configuration folder (window state lives there).
  std::string app_identifier = "app.vorma.desktop";
  // Decides which shell operations a window's pages may use ("start_dragging", ...).
  std::function<bool(std::string_view label, std::string_view op)> allow_shell_op;
  // The desktop's launch-feedback id of this start (see ShellEnvironment);
  // empty when there is none.
  std::string startup_id;
};

struct TrayMenuItem {
  std::string id; // reported to the menu handler; empty for a separator
  std::string label;
  bool enabled = true;
  bool separator = false;
  // A check item shows a tick while `checked`; choosing it reports its id
  // like any other item and leaves the tick to the next menu.
  bool checkable = false;
  bool checked = false;
};

struct TrayOptions {
  std::string id;                      // "main"
  std::string tooltip;                 // "vorma"
  std::vector<unsigned char> icon_png; // the icon image
  std::vector<TrayMenuItem> menu;
};

// The icon in the desktop's notification area and its menu. Operations may be
// called from any thread.
class Tray {
public:
  virtual ~Tray() = default;
  virtual Status set_menu(std::vector<TrayMenuItem> menu) = 0;
  virtual Status set_icon(std::vector<unsigned char> png) = 0;
  virtual Status set_tooltip(std::string tooltip) = 0;
};

// A file-open dialog shown over a window.
struct OpenFileDialog {
  std::string title;
  // The window it stands over; without that window it stands alone.
  std::string parent_label = "main";
  // The one filter, by its name ("Programs"); empty for none.
  std::string filter_name;
  // The filter keeps files the user may run.
  bool executables_only = false;
  // The filter keeps files with one of these extensions (no dot, any case).
  std::vector<std::string> filter_extensions;
  // The folder it opens in; without one (or when it is gone), the home folder.
  std::optional<std::filesystem::path> folder;
};

// A save-file dialog shown over a window. It carries no title: the platform's
// own wording ("Save File") stands.
struct SaveFileDialog {
  // The name the dialog offers ("Standup 2025-03-04.md").
  std::string default_name;
  // The folder it opens in; without one the platform chooses.
  std::optional<std::filesystem::path> folder;
  // The one filter, by its name ("Markdown") and extensions (no dot, any case).
  std::string filter_name;
  std::vector<std::string> filter_extensions;
  // The window it stands over; without that window it stands alone.
  std::string parent_label = "main";
};

// What a file chooser lets the user choose.
enum class ChooserKind { OpenFile, OpenFiles, Folder, Save };

// A chooser's answer: the chosen paths, empty when cancelled.
using ChosenPaths = Result<std::vector<std::filesystem::path>>;
using ChooserDone = std::function<void(ChosenPaths)>;

// Called on the UI thread with the id of the chosen menu item.
using TrayMenuHandler = std::function<void(const std::string& item_id)>;

// Called by the shell for every command; true when a handler took charge of
// answering, false when no command bears the name.
using InvokeHandler = std::function<bool(CommandInvocation&&)>;

// A native listener of page events: the payload and the label of the sending window.
using NativeListener = std::function<void(const Json& payload, const std::string& source)>;

class Shell {
public:
  virtual ~Shell() = default;

  virtual std::string_view backend_name() const = 0;

  // Registration, before `run`.
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  virtual void add_webview_ready_hook(std::function<void(WebView&)> hook) = 0;

  // Runs the UI event loop on the calling thread, which becomes the UI thread,
  // and calls `on_ready` once from inside the loop. Returns the exit code given to `exit`.
  virtual int run(std::function<void()> on_ready) = 0;
  // Ends the event loop with `code`; callable from any thread.
  virtual void exit(int code) = 0;

  // Who answers when the shell itself asks to exit (the user closed the last
  // window). Without a handler the loop keeps running.
  void on_exit_requested(std::function<void()> handler) { exit_requested_ = std::move(handler); }

  // Runs `task` on the UI thread: at once when called there, otherwise after
  // the tasks posted before it. Fails, dropping the task, once the loop has ended.
  virtual Status post_ui_task(std::function<void()> task) = 0;
  virtual bool on_ui_thread() const = 0;

  // Windows by label; callable from any thread.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) = 0;
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::vector<Monitor> monitors() = 0;
  // Where the mouse pointer is now, in physical pixels. A backend without a
  // pointer refuses.
  virtual Result<ScreenPoint> pointer_position() { return fail("this shell has no pointer"); }
  // Whether the primary mouse button (the right one when the buttons are
  // swapped) is held down now. A backend without a pointer refuses.
  virtual Result<bool> primary_button_down() { return fail("this shell has no pointer"); }

  // Lets pages load the files of `folder` (the media folder) from the shell's
  // own origin, at the media route (platform/shell/media_files.h). A backend
  // that serves no pages has nothing to allow.
  virtual Status allow_media_folder(const std::filesystem::path& folder) {
    (void)folder;
    return {};
  }

  // The tray icon; a backend without one refuses.
  virtual Result<std::shared_ptr<Tray>> create_tray(TrayOptions options, TrayMenuHandler on_item) {
    (void)options;
    (void)on_item;
    return fail("this shell has no tray");
  }

  // Shows a file chooser over its window and returns at once; `done` runs
  // once with the answer, when the chooser closes (on a thread of the shell:
  // it must not block), or at once when it cannot be shown. No thread waits
  // for the user meanwhile. The answer: the chosen paths in the chooser's
  // order, one for a single file, a folder or a place to save (an empty path
  // when the choice has no local path); none when the user cancelled. A
  // backend without choosers refuses.
  virtual void show_open_chooser(const OpenFileDialog& dialog, ChooserKind kind, ChooserDone done) {
    (void)dialog;
    (void)kind;
    done(fail("this shell has no file dialogs"));
  }
  // The same for a place to save (kind Save).
  virtual void show_save_chooser(const SaveFileDialog& dialog, ChooserDone done) {
    (void)dialog;
    done(fail("this shell has no file dialogs"));
  }

  // The choosers above, for a caller on a thread of its own that waits until
  // the chooser closes. Refused on the UI thread, whose loop the wait would
  // stall. A folder's dialog uses the title and parent of `dialog`, no filter.
  Result<std::optional<std::filesystem::path>> pick_file(const OpenFileDialog& dialog);
  Result<std::vector<std::filesystem::path>> pick_files(const OpenFileDialog& dialog);
  Result<std::optional<std::filesystem::path>> pick_folder(const OpenFileDialog& dialog);
  Result<std::optional<std::filesystem::path>> save_file(const SaveFileDialog& dialog);

  // Events to pages: to every window, or to the one labelled `target`. The
  // payload's members keep their order.
  virtual void emit(std::string_view event, const OrderedJson& payload,
                    std::optional<std::string> target = std::nullopt) = 0;
  // The same with a payload that is already compact JSON text, sent as it
  // stands (frequent events are written without a JSON tree). Native listeners
  // of `event` hear it too, with an empty source label. Fails when the text is
  // not JSON only in a backend that has to read it (this default does).
  virtual Status emit_payload_text(std::string_view event, std::string payload_json,
                                   std::optional<std::string> target = std::nullopt) {
    OrderedJson payload = OrderedJson::parse(payload_json, nullptr, /*allow_exceptions=*/false);
    if (payload.is_discarded()) return fail("event {} has a payload that is not JSON", event);
    emit(event, payload, std::move(target));
    return {};
  }
  // Native listeners of events that pages emit.
  virtual std::uint64_t listen(std::string event, NativeListener listener) = 0;
  virtual void unlisten(std::uint64_t id) = 0;

protected:
  // A backend's own exit request, on the UI thread.
  void request_exit_from_shell() {
    if (exit_requested_) exit_requested_();
  }

private:
  std::function<void()> exit_requested_;
};

// Chooses the backend from VORMA_SHELL ("gtk" or "loopback"); without it `gtk`
// where DISPLAY or WAYLAND_DISPLAY is set, else `loopback`.
Result<std::unique_ptr<Shell>> create_shell(ShellConfig config);

// What preparing the environment took out of it for the shell.
struct ShellEnvironment {
  // The desktop's launch-feedback id (DESKTOP_STARTUP_ID), taken out so that
  // the toolkit's start does not unset it while other threads read the
  // environment; the shell hands it to the toolkit itself (ShellConfig).
  std::string startup_id;
};

// Sets what the backend `create_shell` will choose reads from the environment
// at its libraries' start, and takes out what they would change there later.
// First thing in the process, before it starts any thread of its own: it may
// set and unset environment variables.
ShellEnvironment prepare_shell_environment();

} // namespace vorma::shell
