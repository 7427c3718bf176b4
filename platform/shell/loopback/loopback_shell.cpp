#include "platform/shell/loopback/loopback_shell.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "platform/shell/channel.h"
#include "platform/shell/loopback/chooser_dialog.h"
#include "platform/shell/loopback/dialog_broker.h"
#include "platform/shell/loopback/dialog_routes.h"
#include "platform/shell/loopback/http_server.h"
#include "platform/shell/loopback/ui_loop.h"
#include "platform/shell/loopback/url_text.h"
#include "platform/shell/loopback/virtual_tray.h"
#include "platform/shell/loopback/window_list.h"
#include "platform/shell/media_files.h"
#include "vorma-core/log.h"

namespace vorma::shell {

namespace {

constexpr std::string_view kTarget = "vorma_platform::shell";
constexpr std::string_view kMainLabel = "main";
constexpr Frame kScreen{0, 0, 1920, 1080};

class LoopbackWebView;

// The simulated state of one window and the pages attached to it.
struct WindowRecord {
  std::string label;
  Frame frame;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool maximized = false;
  bool minimized = false;
  bool always_on_top = false;
  // What the main page needs to show the window in a frame of its own.
  std::string page_address;
  bool transparent = false;
  bool focusable = true;
  std::uint64_t raised = 0;
  std::vector<std::weak_ptr<PageSocket>> pages;
  std::shared_ptr<LoopbackWebView> web_view;
  WindowEventHandler event_handler;
  PageLoadHandler on_page_load;

  bool has_page() const {
    return std::any_of(pages.begin(), pages.end(), [](const auto& p) { return !p.expired(); });
  }
};

// The windows by label. Windows have no native side here, so their operations
// change this record under a lock from whatever thread calls them instead of
// travelling to the UI thread.
class WindowRegistry {
public:
  using Post = std::function<Status(std::function<void()>)>;
  // `post` carries window events to the UI thread; `changed` hears, on any
  // thread and outside the lock, that a window may have been added, changed
  // or removed.
  WindowRegistry(Post post, std::function<void()> changed)
      : post_(std::move(post)), changed_(std::move(changed)) {}

  void note_change() {
    std::lock_guard lock(changed_mutex_);
    if (changed_) changed_();
  }

  // No change is heard from then on: windows may outlive the shell that heard them.
  void stop_hearing_changes() {
    std::lock_guard lock(changed_mutex_);
    changed_ = nullptr;
  }

  // The next place at the top of the stacking order.
  std::uint64_t next_raise() { return ++raises_; }

  // The windows other than `main_label`, as the main page shows them.
  std::vector<ListedWindow> listed(std::string_view main_label) {
    std::lock_guard lock(mutex_);
    std::vector<ListedWindow> out;
    for (const auto& record : records_) {
      if (record.label == main_label) continue;
      out.push_back(ListedWindow{record.label, record.page_address, record.frame,
                                 record.visible && !record.minimized, record.always_on_top,
                                 record.raised, record.transparent, record.focusable});
    }
    return out;
  }

  // Hands an event to the window's handler on the UI thread; nothing without one.
  void deliver(std::string_view label, WindowEvent event) {
    WindowEventHandler handler;
    {
      std::lock_guard lock(mutex_);
      if (WindowRecord* record = find_locked(label)) handler = record->event_handler;
    }
    if (!handler) return;
    auto posted = post_(
        [handler = std::move(handler), event = std::move(event)]() mutable { handler(event); });
    if (!posted) log::debug(kTarget, "[shell] event of window {} dropped", label);
  }

  Status post(std::function<void()> task) { return post_(std::move(task)); }

  // Tells the window's page-load handler on the UI thread; nothing without one.
  void note_page_load(std::string_view label, PageLoad load) {
    PageLoadHandler handler;
    {
      std::lock_guard lock(mutex_);
      if (WindowRecord* record = find_locked(label)) handler = record->on_page_load;
    }
    if (!handler) return;
    if (!post_([handler = std::move(handler), load] { handler(load); }))
      log::debug(kTarget, "[shell] page load of window {} dropped", label);
  }

  Status add(WindowRecord record) {
    {
      std::lock_guard lock(mutex_);
      if (find_locked(record.label))
        return fail("Failed to create window {}: a window with this label exists", record.label);
      record.raised = ++raises_;
      records_.push_back(std::move(record));
    }
    note_change();
    return {};
  }

  bool contains(std::string_view label) {
    std::lock_guard lock(mutex_);
    return find_locked(label) != nullptr;
  }

  std::vector<std::string> labels() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& record : records_)
      out.push_back(record.label);
    return out;
  }

  // Runs `fn` on the window's record under the lock.
  template <class Fn>
  auto with(std::string_view label, Fn&& fn)
      -> Result<std::decay_t<decltype(fn(std::declval<WindowRecord&>()))>> {
    std::lock_guard lock(mutex_);
    WindowRecord* record = find_locked(label);
    if (!record) return fail("window {} is not open", label);
    if constexpr (std::is_void_v<decltype(fn(*record))>) {
      fn(*record);
      return {};
    } else {
      return fn(*record);
    }
  }

  // False when the window has gone meanwhile.
  bool attach(const std::shared_ptr<PageSocket>& page) {
    std::lock_guard lock(mutex_);
    WindowRecord* record = find_locked(page->label());
    if (!record) return false;
    std::erase_if(record->pages, [](const auto& p) { return p.expired(); });
    record->pages.push_back(page);
    return true;
  }

  // Whether the window lost its last page with this one.
  bool detach(const PageSocket& page) {
    std::lock_guard lock(mutex_);
    WindowRecord* record = find_locked(page.label());
    if (!record) return false;
    const auto erased = std::erase_if(record->pages, [&](const auto& p) {
      auto locked = p.lock();
      return !locked || locked.get() == &page;
    });
    return erased > 0 && record->pages.empty();
  }

  std::vector<std::shared_ptr<PageSocket>> pages_of(std::string_view label) {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<PageSocket>> out;
    if (WindowRecord* record = find_locked(label))
      for (const auto& weak : record->pages)
        if (auto page = weak.lock()) out.push_back(std::move(page));
    return out;
  }

  // Removes the window and closes its pages; false when it was not open.
  bool remove(std::string_view label) {
    std::vector<std::weak_ptr<PageSocket>> pages;
    std::shared_ptr<LoopbackWebView> web_view;
    {
      std::lock_guard lock(mutex_);
      auto it = std::find_if(records_.begin(), records_.end(),
                             [&](const auto& record) { return record.label == label; });
      if (it == records_.end()) return false;
      pages = std::move(it->pages);
      web_view = std::move(it->web_view);
      records_.erase(it);
    }
    for (const auto& weak : pages)
      if (auto page = weak.lock()) page->close();
    note_change();
    return true;
  }

  void clear() {
    for (const auto& label : labels())
      remove(label);
  }

private:
  WindowRecord* find_locked(std::string_view label) {
    for (auto& record : records_)
      if (record.label == label) return &record;
    return nullptr;
  }

  const Post post_;
  std::mutex changed_mutex_;
  std::function<void()> changed_;
  std::atomic<std::uint64_t> raises_{0};
  std::mutex mutex_;
  std::vector<WindowRecord> records_; // in the order of creation
};

Status reload_pages(WindowRegistry& registry, std::string_view label) {
  if (!registry.contains(label)) return fail("Failed to reload window {}: it is not open", label);
  // The page's transport answers this by loading its page again.
  for (const auto& page : registry.pages_of(label))
    page->send(R"({"t":"reload"})");
  return {};
}

// No processes stand behind a loopback page, so none can fail; the handler is
// kept for the life of the web view all the same.
class LoopbackWebView final : public WebView {
public:
  LoopbackWebView(std::string label, std::weak_ptr<WindowRegistry> registry)
      : label_(std::move(label)), registry_(std::move(registry)) {}

  const std::string& label() const override { return label_; }

  Status watch_process_failures(std::function<Status(WebProcessFailure)> handler) override {
    std::lock_guard lock(mutex_);
    failure_handlers_.push_back(std::move(handler));
    return {};
  }

  Status reload() override {
    auto registry = registry_.lock();
    if (!registry) return fail("Failed to reload window {}: the shell has ended", label_);
    return reload_pages(*registry, label_);
  }

private:
  const std::string label_;
  const std::weak_ptr<WindowRegistry> registry_;
  std::mutex mutex_;
  std::vector<std::function<Status(WebProcessFailure)>> failure_handlers_;
};

class LoopbackWindow final : public Window {
public:
  LoopbackWindow(std::string label, std::shared_ptr<WindowRegistry> registry)
      : label_(std::move(label)), registry_(std::move(registry)) {}

  const std::string& label() const override { return label_; }

  // A window coming out of hiding comes up at the top, as a mapped one would.
  Status show() override {
    return change([this](WindowRecord& w) {
      if (!w.visible) w.raised = registry_->next_raise();
      w.visible = true;
    });
  }
  Status hide() override {
    return change([](WindowRecord& w) { w.visible = false; });
  }
  // As a window manager would: the window comes up, out of the task bar.
  Status set_focus() override {
    return change([this](WindowRecord& w) {
      w.visible = true;
      w.minimized = false;
      w.raised = registry_->next_raise();
    });
  }
  // A loopback window has the focus while it is shown and a page of it is connected.
  Result<bool> is_focused() override {
    return registry_->with(
        label_, [](WindowRecord& w) { return w.visible && !w.minimized && w.has_page(); });
  }
  Result<bool> is_visible() override {
    return registry_->with(label_, [](WindowRecord& w) { return w.visible; });
  }
  Status minimize() override {
    return change([](WindowRecord& w) { w.minimized = true; });
  }
  Status maximize() override {
    return resize([](WindowRecord& w) {
      w.maximized = true;
      w.minimized = false;
    });
  }
  Status unmaximize() override {
    return resize([](WindowRecord& w) { w.maximized = false; });
  }
  Result<bool> is_maximized() override {
    return registry_->with(label_, [](WindowRecord& w) { return w.maximized; });
  }
  Status close() override {
    if (!registry_->remove(label_))
      return fail("Failed to close window {}: it is not open", label_);
    return {};
  }
  // Without a handler the window closes at once; with one, the handler
  // decides on the UI thread.
  Status request_close() override {
    VORMA_ASSIGN_OR_RETURN(
        auto handler, registry_->with(label_, [](WindowRecord& w) { return w.event_handler; }));
    if (!handler) return close();
    return registry_->post([registry = registry_, label = label_, handler = std::move(handler)] {
      WindowEvent event{.kind = WindowEvent::Kind::CloseRequested};
      handler(event);
      if (!event.prevent_close) registry->remove(label);
    });
  }
  // Only what the shell itself does to a window can be observed here: its
  // resizes and close requests. Pages report no focus, theme or drops.
  Status set_event_handler(WindowEventHandler handler) override {
    return change([&handler](WindowRecord& w) { w.event_handler = std::move(handler); });
  }
  Status set_always_on_top(bool on) override {
    return change([on](WindowRecord& w) { w.always_on_top = on; });
  }
  Result<Frame> frame() override {
    return registry_->with(label_, [](WindowRecord& w) { return w.frame; });
  }
  Status set_frame(const Frame& frame) override {
    return resize([frame](WindowRecord& w) {
      w.frame = frame;
      w.frame.width = std::max(frame.width, w.min_width);
      w.frame.height = std::max(frame.height, w.min_height);
    });
  }
  Status set_min_size(int width, int height) override {
    return resize([width, height](WindowRecord& w) {
      w.min_width = std::max(width, 0);
      w.min_height = std::max(height, 0);
      w.frame.width = std::max(w.frame.width, w.min_width);
      w.frame.height = std::max(w.frame.height, w.min_height);
    });
  }
  // There is no pointer to follow: the request succeeds and nothing moves.
  Status start_dragging() override {
    return change([](WindowRecord&) {});
  }
  Status reload() override { return reload_pages(*registry_, label_); }

private:
  template <class Fn> Status change(Fn&& fn) {
    VORMA_TRY(registry_->with(label_, std::forward<Fn>(fn)));
    registry_->note_change();
    return {};
  }
  // A change that may resize the window: Resized follows when the size or
  // the maximized state changed.
  template <class Fn> Status resize(Fn&& fn) {
    VORMA_ASSIGN_OR_RETURN(const bool resized, registry_->with(label_, [&fn](WindowRecord& w) {
      const Frame before = w.frame;
      const bool was_maximized = w.maximized;
      fn(w);
      return w.frame.width != before.width || w.frame.height != before.height ||
             w.maximized != was_maximized;
    }));
    registry_->note_change();
    if (resized) registry_->deliver(label_, WindowEvent{.kind = WindowEvent::Kind::Resized});
    return {};
  }

  const std::string label_;
  const std::shared_ptr<WindowRegistry> registry_;
};

class LoopbackShell final : public Shell {
public:
  explicit LoopbackShell(ShellConfig config)
      : config_(std::move(config)),
        registry_(std::make_shared<WindowRegistry>(
            [this](std::function<void()> task) { return loop_.post(std::move(task)); },
            [this] { windows_changed(); })),
        hub_(*this) {
    hub_.set_shell_op_policy(config_.allow_shell_op);
    // A main page asks once its listener is confirmed: a page opened or
    // reloaded while windows are up sees them at once.
    hub_.listen(std::string(kWindowListRequest), [this](const Json&, const std::string& source) {
      if (source == kMainLabel) tell_windows(/*even_unchanged=*/true);
    });
  }

  ~LoopbackShell() override {
    registry_->stop_hearing_changes();
    // A caller still waiting on a dialog is answered before anything it
    // touches goes; then no page traffic may reach the members below.
    dialogs_.shut_down();
    if (server_) server_->stop();
    registry_->clear();
  }

  Status start() {
    LoopbackServerHooks hooks;
    hooks.window_exists = [this](std::string_view label) { return registry_->contains(label); };
    // A page's load begins with its document and ends once its scripts have
    // connected its channel.
    hooks.page_served = [this](std::string_view label) {
      registry_->note_page_load(label, PageLoad::Started);
    };
    hooks.opened = [this](const std::shared_ptr<PageSocket>& page) {
      if (!registry_->attach(page)) {
        page->close();
        return;
      }
      dialogs_.page_opened(page);
      registry_->note_page_load(page->label(), PageLoad::Finished);
    };
    // Pages' messages are read on the UI thread, in the order they came, as a
    // native web view's would be.
    hooks.message = [this](const std::shared_ptr<PageSocket>& page, std::string text) {
      auto posted = loop_.post([this, page, text = std::move(text)] { hub_.receive(page, text); });
      if (!posted)
        log::warn(kTarget, "[shell] message from window {} dropped: {}", page->label(),
                  posted.error().message);
    };
    hooks.closed = [this](const std::shared_ptr<PageSocket>& page) {
      dialogs_.page_closed(*page);
      const bool last_page = registry_->detach(*page);
      // Behind the page's last messages, so that no listener they add outlives it.
      if (!loop_.post([this, page] { hub_.detach(*page); })) hub_.detach(*page);
      if (last_page) registry_->note_page_load(page->label(), PageLoad::Gone);
    };
    hooks.route = [this](const RouteRequest& request) {
      return serve_dialog_route(dialogs_, request);
    };
    LoopbackServerConfig server_config;
    server_config.assets = config_.assets;
    server_config.content_security_policy = config_.content_security_policy;
    server_config.media = media_;
    VORMA_ASSIGN_OR_RETURN(auto server,
                           LoopbackServer::start(std::move(server_config), std::move(hooks)));
    server_ = std::move(server);
    return {};
  }

  std::string_view backend_name() const override { return "loopback"; }

  Status allow_media_folder(const std::filesystem::path& folder) override {
    return media_->allow(folder);
  }

  void set_invoke_handler(InvokeHandler handler) override {
    hub_.set_invoke_handler(std::move(handler));
  }

  void add_webview_ready_hook(std::function<void(WebView&)> hook) override {
    std::lock_guard lock(hooks_mutex_);
    webview_hooks_.push_back(std::move(hook));
  }

  int run(std::function<void()> on_ready) override {
    const int code = loop_.run([&] {
      if (on_ready) on_ready();
    });
    dialogs_.shut_down();
    return code;
  }

  // Dialogs still open answer as cancelled: nobody is left to choose.
  void exit(int code) override {
    loop_.exit(code);
    dialogs_.shut_down();
  }

  Status post_ui_task(std::function<void()> task) override { return loop_.post(std::move(task)); }

  bool on_ui_thread() const override { return loop_.on_ui_thread(); }

  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override {
    if (options.label.empty()) return fail("Failed to create a window: its label is empty");
    WindowRecord record;
    record.label = options.label;
    record.min_width = std::max(options.min_width, 0);
    record.min_height = std::max(options.min_height, 0);
    const int width = std::max(options.width, record.min_width);
    const int height = std::max(options.height, record.min_height);
    record.frame = Frame{options.x.value_or((kScreen.width - width) / 2),
                         options.y.value_or((kScreen.height - height) / 2), width, height};
    record.visible = options.visible;
    record.always_on_top = options.always_on_top;
    record.transparent = options.transparent;
    record.focusable = options.accept_focus.value_or(options.focus_on_show);
    record.page_address = page_path(options);
    record.on_page_load = options.on_page_load;
    auto web_view = std::make_shared<LoopbackWebView>(options.label, registry_);
    record.web_view = web_view;
    VORMA_TRY(registry_->add(std::move(record)));
    log::debug(kTarget, "[shell] loopback window {}: {}{}", options.label, server_->origin(),
               page_path(options));
    // The address is told once the main window exists: a page opened on
    // reading it attaches to that window, and a channel to a window not yet
    // made is refused for good.
    if (options.label == kMainLabel && !page_announced_.exchange(true)) {
      WindowOptions main;
      main.label = kMainLabel;
      log::info(kTarget, "[shell] loopback page: {}{}", server_->origin(), page_path(main));
    }

    std::vector<std::function<void(WebView&)>> hooks;
    {
      std::lock_guard lock(hooks_mutex_);
      hooks = webview_hooks_;
    }
    if (!hooks.empty()) {
      auto posted = loop_.post([hooks = std::move(hooks), web_view] {
        for (const auto& hook : hooks)
          hook(*web_view);
      });
      if (!posted)
        log::warn(kTarget, "[shell] web-view hooks of window {} dropped: {}", options.label,
                  posted.error().message);
    }
    return std::make_shared<LoopbackWindow>(options.label, registry_);
  }

  std::shared_ptr<Window> window(std::string_view label) override {
    if (!registry_->contains(label)) return nullptr;
    return std::make_shared<LoopbackWindow>(std::string(label), registry_);
  }

  std::vector<std::string> window_labels() override { return registry_->labels(); }

  std::vector<Monitor> monitors() override { return {Monitor{"loopback", kScreen, kScreen, 1.0}}; }

  Result<std::shared_ptr<Tray>> create_tray(TrayOptions options, TrayMenuHandler on_item) override {
    return trays_.create(std::move(options), std::move(on_item));
  }

  VirtualTrays& trays() { return trays_; }

  // Dialogs are the chooser page, shown by the page of the window they stand
  // over; the answer comes from the thread that carries the page's choice.
  void show_open_chooser(const OpenFileDialog& dialog, ChooserKind kind,
                         ChooserDone done) override {
    dialogs_.show(
        chooser_dialog(dialog, kind, home()),
        [done = std::move(done)](DialogBroker::Paths chosen) { done(std::move(chosen)); });
  }
  void show_save_chooser(const SaveFileDialog& dialog, ChooserDone done) override {
    dialogs_.show(
        chooser_dialog(dialog, home()),
        [done = std::move(done)](DialogBroker::Paths chosen) { done(std::move(chosen)); });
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

private:
  // Taken on the UI thread, after the change that asked for it, so the last
  // list sent is the windows' state now.
  void windows_changed() {
    if (!loop_.post([this] { tell_windows(/*even_unchanged=*/false); }))
      log::debug(kTarget, "[shell] window list not sent: the UI loop has ended");
  }

  // On the UI thread. The list carries the token: to the main window's pages only.
  void tell_windows(bool even_unchanged) {
    std::string payload = window_list_payload(kScreen, registry_->listed(kMainLabel));
    if (!even_unchanged && payload == last_window_list_) return;
    last_window_list_ = payload;
    hub_.emit_payload_text(kWindowListEvent, std::move(payload), std::string(kMainLabel));
  }

  // Where a dialog without a folder of its own opens.
  static std::filesystem::path home() {
    const char* home = std::getenv("HOME");
    std::error_code ec;
    if (home != nullptr && *home == '/' && std::filesystem::is_directory(home, ec)) return home;
    return "/";
  }

  // The address of a window's page, less the origin: the main window takes no
  // page parameters; the others name their label for the channel to attach to.
  std::string page_path(const WindowOptions& options) const {
    const std::string& token = server_->token();
    const std::string_view page =
        options.page == "/index.html" ? std::string_view("/") : std::string_view(options.page);
    if (options.label == kMainLabel && options.page_query.empty())
      return fmt::format("{}?token={}", page, token);
    std::string query(options.page_query);
    if (!query.empty()) query.push_back('&');
    return fmt::format("{}?{}label={}&token={}", page, query, url_encode(options.label), token);
  }

  ShellConfig config_;
  std::shared_ptr<MediaScope> media_ = std::make_shared<MediaScope>();
  std::shared_ptr<WindowRegistry> registry_;
  ChannelHub hub_;
  UiLoop loop_;
  VirtualTrays trays_{[this](std::function<void()> task) { return loop_.post(std::move(task)); }};
  std::mutex hooks_mutex_;
  std::vector<std::function<void(WebView&)>> webview_hooks_;
  std::atomic<bool> page_announced_{false};
  std::string last_window_list_; // on the UI thread
  // Before the server, whose routes and hooks reach it, so that it goes after it.
  DialogBroker dialogs_;
  std::unique_ptr<LoopbackServer> server_;
};

} // namespace

Result<std::unique_ptr<Shell>> make_loopback_shell(ShellConfig config) {
  auto shell = std::make_unique<LoopbackShell>(std::move(config));
  VORMA_TRY(shell->start());
  return std::unique_ptr<Shell>(std::move(shell));
}

std::optional<LoopbackTraySnapshot> loopback_tray_snapshot(Shell& shell, std::string_view tray_id) {
  auto* loopback = dynamic_cast<LoopbackShell*>(&shell);
  if (loopback == nullptr) return std::nullopt;
  return loopback->trays().snapshot(tray_id);
}

Status loopback_choose_tray_item(Shell& shell, std::string_view item_id, std::string_view tray_id) {
  auto* loopback = dynamic_cast<LoopbackShell*>(&shell);
  if (loopback == nullptr)
    return fail("Failed to choose tray item {}: the shell is not a loopback shell", item_id);
  return loopback->trays().choose(tray_id, item_id);
}

} // namespace vorma::shell
