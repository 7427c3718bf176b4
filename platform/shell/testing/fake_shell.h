// An in-memory shell for tests: windows with recorded state, a UI thread that
// is whichever thread runs the posted tasks, and recorded events.
//
//   FakeShell shell;
//   auto main = shell.add_window("main");
//   main->fail_reads = true;         // every Result<bool> read fails
//   shell.run_posted();              // runs queued UI tasks on this thread
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/shell/shell.h"

namespace vorma::shell::testing {

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  std::string label_;
  bool visible = true, focused = true, maximized = false, minimized = false;
  bool always_on_top = false, closed = false;
  bool fail_reads = false, fail_actions = false;
  Frame frame_{0, 0, 800, 600};
  int reloads = 0;
  std::vector<std::string> calls;  // every operation by name, in order

  const std::string& label() const override { return label_; }
  Status show() override { return act("show", [&] { visible = true; }); }
  Status hide() override { return act("hide", [&] { visible = false; }); }
  Status set_focus() override { return act("set_focus", [&] { focused = true; }); }
  Result<bool> is_focused() override { return read("is_focused", focused); }
  Result<bool> is_visible() override { return read("is_visible", visible); }
  Status minimize() override { return act("minimize", [&] { minimized = true; }); }
  Status maximize() override { return act("maximize", [&] { maximized = true; }); }
  Status unmaximize() override { return act("unmaximize", [&] { maximized = false; }); }
  Result<bool> is_maximized() override { return read("is_maximized", maximized); }
  Status close() override { return act("close", [&] { closed = true; }); }
  Status set_always_on_top(bool on) override {
    return act(on ? "set_always_on_top(true)" : "set_always_on_top(false)",
               [&] { always_on_top = on; });
  }
  Result<Frame> frame() override {
    calls.push_back("frame");
    if (fail_reads) return fail("frame unavailable");
    return frame_;
  }
  Status set_frame(const Frame& f) override { return act("set_frame", [&] { frame_ = f; }); }
  Status set_min_size(int, int) override { return act("set_min_size", [] {}); }
  Status start_dragging() override { return act("start_dragging", [] {}); }
  Status reload() override { return act("reload", [&] { ++reloads; }); }

 private:
  template <class F>
  Status act(const char* name, F&& change) {
    calls.push_back(name);
    if (fail_actions) return fail("{} failed", name);
    change();
    return {};
  }
  Result<bool> read(const char* name, bool value) {
    calls.push_back(name);
    if (fail_reads) return fail("{} unavailable", name);
    return value;
  }
};

class FakeShell final : public Shell {
 public:
  struct Emitted {
    std::string event;
    Json payload;
    std::optional<std::string> target;
  };

  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
  std::vector<Emitted> emitted;
  InvokeHandler invoke_handler;
  std::vector<std::function<void(WebView&)>> webview_hooks;
  bool loop_ended = false;
  // When set, posted tasks queue until run_posted(); otherwise they run at once.
  bool queue_posts = false;
  std::optional<int> exit_code;

  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label);
    std::lock_guard lock(mutex_);
    windows[label] = window;
    return window;
  }

  // Runs queued UI tasks on the calling thread, which counts as the UI thread meanwhile.
  void run_posted() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
        ui_thread_ = std::this_thread::get_id();
      }
      task();
    }
  }

  std::string_view backend_name() const override { return "fake"; }
  void set_invoke_handler(InvokeHandler handler) override { invoke_handler = std::move(handler); }
  void add_webview_ready_hook(std::function<void(WebView&)> hook) override {
    webview_hooks.push_back(std::move(hook));
  }
  int run(std::function<void()> on_ready) override {
    if (on_ready) on_ready();
    run_posted();
    return exit_code.value_or(0);
  }
  void exit(int code) override { exit_code = code; }
  Status post_ui_task(std::function<void()> task) override {
    std::unique_lock lock(mutex_);
    if (loop_ended) return fail("event loop has ended");
    if (queue_posts && !(ui_thread_ && *ui_thread_ == std::this_thread::get_id())) {
      queue_.push_back(std::move(task));
      return {};
    }
    lock.unlock();
    task();
    return {};
  }
  bool on_ui_thread() const override { return true; }
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override {
    return std::shared_ptr<Window>(add_window(options.label));
  }
  std::shared_ptr<Window> window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows.find(label);
    if (it == windows.end() || it->second->closed) return nullptr;
    return it->second;
  }
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows) labels.push_back(label);
    return labels;
  }
  std::vector<Monitor> monitors() override {
    return {Monitor{"fake", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}};
  }
  void emit(std::string_view event, const Json& payload,
            std::optional<std::string> target) override {
    std::lock_guard lock(mutex_);
    emitted.push_back({std::string(event), payload, std::move(target)});
  }
  std::uint64_t listen(std::string, NativeListener) override { return 0; }
  void unlisten(std::uint64_t) override {}

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::optional<std::thread::id> ui_thread_;
};

}  // namespace vorma::shell::testing
