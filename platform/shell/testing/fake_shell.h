// An in-memory shell for tests: windows by label with recorded state and
// failures on demand, trays that record what they are given, recorded events,
// native listeners, file dialogs that answer as told, and a UI thread.
// Safe to use from several threads at once.
//
// By default posted tasks run at once, in the call, and count as on the UI
// thread. In queue mode, tasks posted off the UI thread wait until
// `run_posted()` runs them on the calling thread, which becomes the UI thread.
//
//   FakeShell shell;
//   auto dictation = shell.add_window("dictation");
//   dictation->update([](FakeWindow::State& s) { s.fail_reads = true; });
//   EXPECT_TRUE(dictation->state().minimized);
//   shell.queue_posts();   // from now on, posts from other threads wait
//   shell.run_posted();    // runs them here
//   auto tray = shell.fake_tray("main");
//   ASSERT_TRUE(tray->choose("quit"));  // the tray's menu handler runs
//   shell.answer_file_dialogs({std::optional<std::filesystem::path>("/usr/bin/zoom")});
//   shell.answer_save_dialogs({std::optional<std::filesystem::path>("/tmp/notes.md")});
//   shell.hold_choosers();     // choosers wait, as for a user, until
//   shell.release_choosers();  // each gets its planned answer
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shell/shell.h"
#include "vorma-core/error.h"

namespace vorma::shell::testing {

class FakeWindow final : public Window {
public:
  struct State {
    bool visible = true, focused = false, maximized = false, minimized = false;
    // A closed window is gone from the shell: `window(label)` answers null.
    bool always_on_top = false, closed = false;
    Theme theme = Theme::Light;
    Frame frame{0, 0, 1200, 800};
    // The frame with a window manager's border; unset: the frame itself.
    std::optional<Frame> outer_frame;
    double scale = 1.0;
    // The label of the window `stack_below` last put this one behind.
    std::optional<std::string> stacked_below;
    int min_width = 0, min_height = 0;
    int reloads = 0, drags = 0;
    // When set, every read (Result<...>) or every action (Status) fails.
    bool fail_reads = false, fail_actions = false;
    // Every operation by name, in order, e.g. "set_focus", "set_always_on_top(true)",
    // "stack_below(agent-ear)", "hide_unmapped".
    std::vector<std::string> calls;
  };

  explicit FakeWindow(WindowOptions options) : options_(std::move(options)) {
    state_.visible = options_.visible;
    state_.always_on_top = options_.always_on_top;
    state_.frame = {options_.x.value_or(0), options_.y.value_or(0), options_.width,
                    options_.height};
    state_.min_width = options_.min_width;
    state_.min_height = options_.min_height;
  }

  const WindowOptions& options() const { return options_; }
  State state() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void update(const std::function<void(State&)>& change) {
    std::lock_guard lock(mutex_);
    change(state_);
  }

  const std::string& label() const override { return options_.label; }
  Status show() override {
    return act("show", [](State& s) { s.visible = true; });
  }
  Status hide() override {
    return act("hide", [](State& s) { s.visible = false; });
  }
  Status set_focus() override {
    return act("set_focus", [](State& s) { s.focused = true; });
  }
  Result<bool> is_focused() override { return read("is_focused", &State::focused); }
  Result<bool> is_visible() override { return read("is_visible", &State::visible); }
  Status minimize() override {
    return act("minimize", [](State& s) { s.minimized = true; });
  }
  Status maximize() override {
    return act("maximize", [](State& s) { s.maximized = true; });
  }
  Status unmaximize() override {
    return act("unmaximize", [](State& s) { s.maximized = false; });
  }
  Result<bool> is_maximized() override { return read("is_maximized", &State::maximized); }
  Result<Theme> theme() override {
    std::lock_guard lock(mutex_);
    state_.calls.push_back("theme");
    if (state_.fail_reads) return fail("theme unavailable");
    return state_.theme;
  }
  Status close() override {
    return act("close", [](State& s) { s.closed = true; });
  }
  // In the call: the handler hears CloseRequested and may keep the window open.
  Status request_close() override {
    {
      std::lock_guard lock(mutex_);
      state_.calls.push_back("request_close");
    }
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    deliver(event);
    if (event.prevent_close) return {};
    return close();
  }
  Status set_event_handler(WindowEventHandler handler) override {
    std::lock_guard lock(mutex_);
    state_.calls.push_back("set_event_handler");
    event_handler_ = std::move(handler);
    return {};
  }
  bool has_event_handler() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(event_handler_);
  }
  // Plays the backend reporting `event`: the handler, if any, runs in the call.
  void deliver(WindowEvent& event) {
    WindowEventHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = event_handler_;
    }
    if (handler) handler(event);
  }
  Status set_always_on_top(bool on) override {
    return act(on ? "set_always_on_top(true)" : "set_always_on_top(false)",
               [on](State& s) { s.always_on_top = on; });
  }
  Result<Frame> frame() override {
    std::lock_guard lock(mutex_);
    state_.calls.push_back("frame");
    if (state_.fail_reads) return fail("frame unavailable");
    return state_.frame;
  }
  Status set_frame(const Frame& frame) override {
    return act("set_frame", [&frame](State& s) { s.frame = frame; });
  }
  Status set_min_size(int width, int height) override {
    return act("set_min_size", [=](State& s) {
      s.min_width = width;
      s.min_height = height;
    });
  }
  Status start_dragging() override {
    return act("start_dragging", [](State& s) { ++s.drags; });
  }
  Result<Frame> outer_frame() override {
    std::lock_guard lock(mutex_);
    state_.calls.push_back("outer_frame");
    if (state_.fail_reads) return fail("outer frame unavailable");
    return state_.outer_frame.value_or(state_.frame);
  }
  Result<double> scale_factor() override {
    std::lock_guard lock(mutex_);
    state_.calls.push_back("scale_factor");
    if (state_.fail_reads) return fail("scale factor unavailable");
    return state_.scale;
  }
  Status set_position(int x, int y) override {
    return act("set_position", [=](State& s) {
      s.frame.x = x;
      s.frame.y = y;
    });
  }
  Status set_size(int width, int height) override {
    return act("set_size", [=](State& s) {
      s.frame.width = width;
      s.frame.height = height;
    });
  }
  Status stack_below(Window& above) override {
    const std::string name = "stack_below(" + above.label() + ")";
    return act(name.c_str(), [&above](State& s) { s.stacked_below = above.label(); });
  }
  Status hide_unmapped() override {
    return act("hide_unmapped", [](State& s) { s.visible = false; });
  }
  Status reload() override {
    return act("reload", [](State& s) { ++s.reloads; });
  }

private:
  template <class Change> Status act(const char* name, Change&& change) {
    std::lock_guard lock(mutex_);
    state_.calls.push_back(name);
    if (state_.fail_actions) return fail("{} failed", name);
    change(state_);
    return {};
  }
  Result<bool> read(const char* name, bool State::*member) {
    std::lock_guard lock(mutex_);
    state_.calls.push_back(name);
    if (state_.fail_reads) return fail("{} unavailable", name);
    return state_.*member;
  }

  WindowOptions options_;
  mutable std::mutex mutex_;
  State state_;
  WindowEventHandler event_handler_;
};

// A tray as the shell would create it: it records what it is given, and
// `choose` plays a user picking a menu item.
class FakeTray final : public Tray {
public:
  struct State {
    std::string tooltip;
    std::vector<unsigned char> icon_png;
    std::vector<TrayMenuItem> menu;
    // When set, every operation fails (and is still recorded).
    bool fail_actions = false;
    // Every operation by name, in order: "set_menu", "set_icon", "set_tooltip".
    std::vector<std::string> calls;
  };
  using Post = std::function<Status(std::function<void()>)>;

  // `post` carries the menu handler to the UI thread; the tray must not outlive it.
  FakeTray(TrayOptions options, TrayMenuHandler on_item, Post post)
      : id_(std::move(options.id)), on_item_(std::move(on_item)), post_(std::move(post)) {
    state_.tooltip = std::move(options.tooltip);
    state_.icon_png = std::move(options.icon_png);
    state_.menu = std::move(options.menu);
  }

  const std::string& id() const { return id_; }
  State state() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void update(const std::function<void(State&)>& change) {
    std::lock_guard lock(mutex_);
    change(state_);
  }

  // Runs the menu handler with `item_id` through the shell's UI queue; fails
  // when the menu has no enabled item of that id.
  Status choose(const std::string& item_id) {
    {
      std::lock_guard lock(mutex_);
      bool found = false;
      for (const auto& item : state_.menu)
        if (!item.separator && item.id == item_id && item.enabled) found = true;
      if (!found) return fail("tray {} has no enabled item {}", id_, item_id);
    }
    return post_([this, item_id] {
      if (on_item_) on_item_(item_id);
    });
  }

  Status set_menu(std::vector<TrayMenuItem> menu) override {
    return act("set_menu", [&](State& s) { s.menu = std::move(menu); });
  }
  Status set_icon(std::vector<unsigned char> png) override {
    return act("set_icon", [&](State& s) { s.icon_png = std::move(png); });
  }
  Status set_tooltip(std::string tooltip) override {
    return act("set_tooltip", [&](State& s) { s.tooltip = std::move(tooltip); });
  }

private:
  template <class Change> Status act(const char* name, Change&& change) {
    std::lock_guard lock(mutex_);
    state_.calls.push_back(name);
    if (state_.fail_actions) return fail("{} failed", name);
    change(state_);
    return {};
  }

  const std::string id_;
  const TrayMenuHandler on_item_;
  const Post post_;
  mutable std::mutex mutex_;
  State state_;
};

class FakeShell final : public Shell {
public:
  struct Emitted {
    std::string event;
    OrderedJson payload; // as the page would receive it: members in their order
    std::optional<std::string> target;
    // The exact payload text, for events emitted as ready text.
    std::optional<std::string> text;
  };

  FakeShell() : ui_thread_(std::this_thread::get_id()) {}

  // A window as the shell would create it; replaces one of the same label.
  std::shared_ptr<FakeWindow> add_window(WindowOptions options) {
    auto window = std::make_shared<FakeWindow>(std::move(options));
    std::lock_guard lock(mutex_);
    windows_[window->label()] = window;
    return window;
  }
  std::shared_ptr<FakeWindow> add_window(std::string label) {
    WindowOptions options;
    options.label = std::move(label);
    return add_window(std::move(options));
  }
  // The window of that label, closed or not (null when never added).
  std::shared_ptr<FakeWindow> fake_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  void remove_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  }

  std::vector<Emitted> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  // Each emitted event as "<event> <payload as compact JSON>", in order.
  std::vector<std::string> emitted_text() const {
    std::vector<std::string> out;
    for (const auto& e : emitted())
      out.push_back(e.event + " " + e.payload.dump());
    return out;
  }
  // Delivers a page's event to the native listeners of `event`.
  void page_emits(const std::string& event, const Json& payload, const std::string& source) {
    std::vector<NativeListener> listeners;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, entry] : listeners_)
        if (entry.first == event) listeners.push_back(entry.second);
    }
    for (const auto& listener : listeners)
      listener(payload, source);
  }
  // Hands a call to the registered handler, as a page's invoke would.
  bool invoke(CommandInvocation&& call) {
    InvokeHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = invoke_handler_;
    }
    return handler && handler(std::move(call));
  }
  void set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
  }
  // What `primary_button_down` answers from now on (at first: up).
  void set_primary_button_down(Result<bool> down) {
    std::lock_guard lock(mutex_);
    primary_button_ = std::move(down);
  }
  Result<bool> primary_button_down() override {
    std::lock_guard lock(mutex_);
    return primary_button_;
  }
  // From now on posted tasks are refused, as after the event loop's end.
  void end_loop() {
    std::lock_guard lock(mutex_);
    loop_ended_ = true;
  }
  // From now on tasks posted off the UI thread wait for `run_posted()`.
  void queue_posts() {
    std::lock_guard lock(mutex_);
    queue_posts_ = true;
  }
  // Makes the calling thread the UI thread and runs the waiting tasks there, in
  // the order posted, including those they post in turn.
  void run_posted() {
    become_ui_thread();
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      run_task(task);
    }
  }
  // Makes the calling thread the UI thread.
  void become_ui_thread() {
    std::lock_guard lock(mutex_);
    ui_thread_ = std::this_thread::get_id();
  }
  std::optional<int> exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }
  std::size_t webview_hook_count() const {
    std::lock_guard lock(mutex_);
    return webview_hooks_.size();
  }
  // When set, create_window fails with this text.
  void fail_window_creation(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    create_failure_ = std::move(message);
  }
  // The last tray created with that id (null when none was).
  std::shared_ptr<FakeTray> fake_tray(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second;
  }
  // When set, every emit of ready payload text fails with this text (nothing is sent).
  void fail_text_emits(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    text_emit_failure_ = std::move(message);
  }
  // When set, create_tray fails with this text.
  void fail_tray_creation(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    tray_failure_ = std::move(message);
  }

  // What the next file dialogs answer, in turn; once none is left they read
  // as cancelled.
  void answer_file_dialogs(std::vector<Result<std::optional<std::filesystem::path>>> answers) {
    std::lock_guard lock(mutex_);
    file_answers_.assign(answers.begin(), answers.end());
  }
  // Every file dialog shown, in order.
  std::vector<OpenFileDialog> file_dialogs() const {
    std::lock_guard lock(mutex_);
    return file_dialogs_;
  }

  // What the next several-files and folder dialogs answer, in turn; once none
  // is left they read as cancelled.
  void answer_file_lists(std::vector<Result<std::vector<std::filesystem::path>>> answers) {
    std::lock_guard lock(mutex_);
    file_list_answers_.assign(answers.begin(), answers.end());
  }
  void answer_folder_dialogs(std::vector<Result<std::optional<std::filesystem::path>>> answers) {
    std::lock_guard lock(mutex_);
    folder_answers_.assign(answers.begin(), answers.end());
  }
  // Every several-files and folder dialog shown, in order.
  std::vector<OpenFileDialog> file_list_dialogs() const {
    std::lock_guard lock(mutex_);
    return file_list_dialogs_;
  }
  std::vector<OpenFileDialog> folder_dialogs() const {
    std::lock_guard lock(mutex_);
    return folder_dialogs_;
  }

  // What the next save dialogs answer, in turn; once none is left they read
  // as dismissed.
  void answer_save_dialogs(std::vector<Result<std::optional<std::filesystem::path>>> answers) {
    std::lock_guard lock(mutex_);
    save_answers_.assign(answers.begin(), answers.end());
  }
  // Every save dialog shown, in order.
  std::vector<SaveFileDialog> save_dialogs() const {
    std::lock_guard lock(mutex_);
    return save_dialogs_;
  }

  // From now on choosers stay open, as a user who has not chosen yet leaves
  // them, until `release_choosers` gives each its planned answer.
  void hold_choosers() {
    std::lock_guard lock(mutex_);
    hold_choosers_ = true;
  }
  // How many choosers are held open now.
  std::size_t held_choosers() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Answers the held choosers in the order they opened; later ones answer at once.
  void release_choosers() {
    std::deque<std::pair<ChooserDone, ChosenPaths>> held;
    {
      std::lock_guard lock(mutex_);
      hold_choosers_ = false;
      held.swap(held_);
    }
    for (auto& [done, answer] : held)
      done(std::move(answer));
  }

  void show_open_chooser(const OpenFileDialog& dialog, ChooserKind kind,
                         ChooserDone done) override {
    std::unique_lock lock(mutex_);
    ChosenPaths answer;
    if (kind == ChooserKind::OpenFiles) {
      file_list_dialogs_.push_back(dialog);
      answer = next_answer(file_list_answers_, std::vector<std::filesystem::path>{});
    } else {
      auto& dialogs = kind == ChooserKind::Folder ? folder_dialogs_ : file_dialogs_;
      dialogs.push_back(dialog);
      answer = as_list(next_answer(kind == ChooserKind::Folder ? folder_answers_ : file_answers_,
                                   std::optional<std::filesystem::path>()));
    }
    settle(lock, std::move(done), std::move(answer));
  }

  void show_save_chooser(const SaveFileDialog& dialog, ChooserDone done) override {
    std::unique_lock lock(mutex_);
    save_dialogs_.push_back(dialog);
    settle(lock, std::move(done),
           as_list(next_answer(save_answers_, std::optional<std::filesystem::path>())));
  }

  std::string_view backend_name() const override { return "fake"; }
  void set_invoke_handler(InvokeHandler handler) override {
    std::lock_guard lock(mutex_);
    invoke_handler_ = std::move(handler);
  }
  void add_webview_ready_hook(std::function<void(WebView&)> hook) override {
    std::lock_guard lock(mutex_);
    webview_hooks_.push_back(std::move(hook));
  }
  int run(std::function<void()> on_ready) override {
    become_ui_thread();
    if (on_ready) on_ready();
    run_posted();
    return exit_code().value_or(0);
  }
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  Status post_ui_task(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      if (loop_ended_) return fail("event loop has ended");
      if (queue_posts_ && !on_ui_thread_locked()) {
        queue_.push_back(std::move(task));
        return {};
      }
    }
    run_task(task);
    return {};
  }
  bool on_ui_thread() const override {
    std::lock_guard lock(mutex_);
    return on_ui_thread_locked();
  }
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override {
    {
      std::lock_guard lock(mutex_);
      if (create_failure_) return fail(*create_failure_);
      auto it = windows_.find(options.label);
      if (it != windows_.end() && !it->second->state().closed)
        return fail("a window labelled {} already exists", options.label);
    }
    return std::shared_ptr<Window>(add_window(options));
  }
  std::shared_ptr<Window> window(std::string_view label) override {
    auto window = fake_window(label);
    if (!window || window->state().closed) return nullptr;
    return window;
  }
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_)
      if (!window->state().closed) labels.push_back(label);
    return labels;
  }
  std::vector<Monitor> monitors() override {
    std::lock_guard lock(mutex_);
    return monitors_;
  }
  Result<std::shared_ptr<Tray>> create_tray(TrayOptions options, TrayMenuHandler on_item) override {
    std::lock_guard lock(mutex_);
    if (tray_failure_) return fail(*tray_failure_);
    const std::string id = options.id;
    auto tray = std::make_shared<FakeTray>(
        std::move(options), std::move(on_item),
        [this](std::function<void()> task) { return post_ui_task(std::move(task)); });
    trays_[id] = tray;
    return std::shared_ptr<Tray>(std::move(tray));
  }
  void emit(std::string_view event, const OrderedJson& payload,
            std::optional<std::string> target) override {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(event), payload, std::move(target), std::nullopt});
  }
  Status emit_payload_text(std::string_view event, std::string payload_json,
                           std::optional<std::string> target) override {
    // Read as a page would; text that is not JSON is recorded as a discarded value.
    OrderedJson payload = OrderedJson::parse(payload_json, nullptr, /*allow_exceptions=*/false);
    std::vector<NativeListener> natives;
    {
      std::lock_guard lock(mutex_);
      if (text_emit_failure_) return fail(*text_emit_failure_);
      emitted_.push_back({std::string(event), payload, std::move(target), payload_json});
      for (const auto& [id, entry] : listeners_)
        if (entry.first == event) natives.push_back(entry.second);
    }
    for (const auto& listener : natives)
      listener(Json(payload), std::string());
    return {};
  }
  std::uint64_t listen(std::string event, NativeListener listener) override {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++last_listener_;
    listeners_[id] = {std::move(event), std::move(listener)};
    return id;
  }
  void unlisten(std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
  }

private:
  // How deeply the calling thread is inside posted tasks: while in one, it is on the UI thread.
  static int& posted_depth() {
    thread_local int depth = 0;
    return depth;
  }
  static void run_task(const std::function<void()>& task) {
    ++posted_depth();
    task();
    --posted_depth();
  }
  bool on_ui_thread_locked() const {
    return posted_depth() > 0 || std::this_thread::get_id() == ui_thread_;
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<Emitted> emitted_;
  std::map<std::uint64_t, std::pair<std::string, NativeListener>> listeners_;
  std::uint64_t last_listener_ = 0;
  InvokeHandler invoke_handler_;
  std::vector<std::function<void(WebView&)>> webview_hooks_;
  std::vector<Monitor> monitors_{{"fake-0", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}};
  Result<bool> primary_button_ = false;
  std::optional<std::string> create_failure_;
  std::map<std::string, std::shared_ptr<FakeTray>, std::less<>> trays_;
  std::optional<std::string> tray_failure_;
  std::optional<std::string> text_emit_failure_;
  std::optional<int> exit_code_;
  std::thread::id ui_thread_;
  bool queue_posts_ = false;
  bool loop_ended_ = false;
  std::deque<std::function<void()>> queue_;
  std::deque<Result<std::optional<std::filesystem::path>>> file_answers_;
  std::vector<OpenFileDialog> file_dialogs_;
  std::deque<Result<std::vector<std::filesystem::path>>> file_list_answers_;
  std::deque<Result<std::optional<std::filesystem::path>>> folder_answers_;
  std::vector<OpenFileDialog> file_list_dialogs_;
  std::vector<OpenFileDialog> folder_dialogs_;
  std::deque<Result<std::optional<std::filesystem::path>>> save_answers_;
  std::vector<SaveFileDialog> save_dialogs_;
  bool hold_choosers_ = false;
  std::deque<std::pair<ChooserDone, ChosenPaths>> held_;

  template <class T> static Result<T> next_answer(std::deque<Result<T>>& answers, T cancelled) {
    if (answers.empty()) return cancelled;
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
  static ChosenPaths as_list(Result<std::optional<std::filesystem::path>> answer) {
    VORMA_TRY(answer);
    std::vector<std::filesystem::path> paths;
    if (*answer) paths.push_back(std::move(**answer));
    return paths;
  }
  // Answers at once, outside the lock, unless choosers are held.
  void settle(std::unique_lock<std::mutex>& lock, ChooserDone done, ChosenPaths answer) {
    if (hold_choosers_) {
      held_.emplace_back(std::move(done), std::move(answer));
      return;
    }
    lock.unlock();
    done(std::move(answer));
  }
};

} // namespace vorma::shell::testing
