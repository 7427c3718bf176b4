// In-memory stand-ins of the desktop windows and the clipboard for tests of
// their callers: windows, the focus and icons are set by the test; the paste
// and activations are recorded; the clipboard keeps what was written and
// lets the test play a reader of a promise.
//
//   auto desktop = std::make_shared<FakeDesktopWindows>();
//   desktop->windows = {{.id = 7, .pid = 4242, .switchable = true, .title = "Editor"}};
//   desktop->foreground = 7;
//   auto clipboard = std::make_shared<FakeClipboard>();
//   clipboard->set_foreign({{"UTF8_STRING", "before"}});
//   ... code under test ...
//   clipboard->read_promise(4242);     // the target process pastes
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/desktop_windows.h"
#include "platform/input/system_clipboard.h"

namespace vorma::input::testing {

class FakeDesktopWindows final : public DesktopWindows {
public:
  std::mutex mutex;
  std::vector<TopLevelWindow> windows; // front to back
  std::optional<WindowId> foreground;
  std::map<WindowId, IconImage> icons;
  // Activation brings the window to the front unless it is listed here.
  std::vector<WindowId> refuse_activation;
  std::vector<WindowId> activated;
  int paste_events_sent = 4; // what `send_paste_keystroke` reports
  int pastes = 0;
  // Runs on every paste (a test's reader of the clipboard).
  std::function<void()> on_paste;

  std::optional<WindowId> foreground_window() override {
    std::lock_guard lock(mutex);
    return foreground;
  }
  std::optional<std::uint32_t> window_pid(WindowId window) override {
    std::lock_guard lock(mutex);
    for (const auto& w : windows)
      if (w.id == window) return w.pid;
    return std::nullopt;
  }
  std::vector<TopLevelWindow> top_level_windows() override {
    std::lock_guard lock(mutex);
    return windows;
  }
  Status activate_window(WindowId window) override {
    std::lock_guard lock(mutex);
    activated.push_back(window);
    for (WindowId refused : refuse_activation)
      if (refused == window) return fail("activation refused");
    for (auto& w : windows)
      if (w.id == window) {
        w.iconic = false;
        foreground = window;
        return {};
      }
    return fail("no such window");
  }
  std::optional<IconImage> window_icon(WindowId window, int) override {
    std::lock_guard lock(mutex);
    auto it = icons.find(window);
    if (it == icons.end()) return std::nullopt;
    return it->second;
  }
  int send_paste_keystroke() override {
    std::function<void()> reader;
    int sent = 0;
    {
      std::lock_guard lock(mutex);
      ++pastes;
      sent = paste_events_sent;
      reader = on_paste;
    }
    if (reader && sent == 4) reader();
    return sent;
  }
};

class FakeClipboard final : public SystemClipboard {
public:
  using Items = std::vector<std::pair<std::string, std::string>>; // target, bytes

  // Another program owns the clipboard with these targets.
  void set_foreign(Items items) {
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
    ++sequence_;
    promise_.reset();
  }
  // What a reader asking for `target` would get now.
  std::optional<std::string> current(std::string_view target) {
    std::lock_guard lock(mutex_);
    return find(target);
  }
  Items items() {
    std::lock_guard lock(mutex_);
    return items_;
  }
  // A reader process asks for the text of an outstanding promise; whether it
  // was served.
  bool read_promise(std::uint32_t reader_pid) {
    std::lock_guard lock(mutex_);
    auto state = promise_.lock();
    if (!state || state->closed) return false;
    const bool serve = (state->target && *state->target == reader_pid) || state->armed.load();
    if (!serve) return false;
    if (!state->delivered) state->delivered = now();
    return true;
  }
  std::vector<ClipboardWrite> writes; // every eager write, in order
  bool busy = false;                  // reads and writes fail while set
  std::function<Clock::time_point()> now = Clock::now;

  std::uint32_t sequence_number() override {
    std::lock_guard lock(mutex_);
    return sequence_;
  }
  Result<std::vector<std::string>> targets(Clock::time_point) override {
    std::lock_guard lock(mutex_);
    if (busy) return fail("clipboard busy: fake");
    std::vector<std::string> names;
    for (const auto& [target, bytes] : items_)
      names.push_back(target);
    return names;
  }
  Result<std::optional<std::string>> read(std::string_view target, Clock::time_point) override {
    std::lock_guard lock(mutex_);
    if (busy) return fail("clipboard busy: fake");
    return find(target);
  }
  Status write(const ClipboardWrite& contents) override {
    std::lock_guard lock(mutex_);
    if (busy) return fail("clipboard busy: fake");
    writes.push_back(contents);
    items_ = items_of(contents);
    ++sequence_;
    promise_.reset();
    return {};
  }
  Result<std::unique_ptr<ClipboardPromise>>
  promise_text(std::string text, bool exclude_from_history,
               std::optional<std::uint32_t> target_pid) override {
    std::lock_guard lock(mutex_);
    if (busy) return fail("clipboard busy: fake");
    auto state = std::make_shared<PromiseState>();
    state->owner = this;
    state->target = target_pid;
    state->text = std::move(text);
    state->exclude = exclude_from_history;
    items_ = {{std::string(kUtf8TextTarget), state->text}};
    if (exclude_from_history)
      items_.emplace_back(std::string(kPasswordHintTarget), std::string(kPasswordHintSecret));
    ++sequence_;
    promise_ = state;
    ++promises;
    return std::unique_ptr<ClipboardPromise>(new Promise(state));
  }
  int promises = 0;

private:
  struct PromiseState {
    FakeClipboard* owner = nullptr;
    std::optional<std::uint32_t> target;
    std::string text;
    bool exclude = false;
    std::atomic<bool> armed{false};
    std::optional<Clock::time_point> delivered;
    bool closed = false;
  };
  class Promise final : public ClipboardPromise {
  public:
    explicit Promise(std::shared_ptr<PromiseState> state) : state_(std::move(state)) {}
    ~Promise() override { close(); }
    void arm() override { state_->armed = true; }
    std::optional<Clock::time_point> delivered_at() const override {
      std::lock_guard lock(state_->owner->mutex_);
      return state_->delivered;
    }
    void close() override {
      std::lock_guard lock(state_->owner->mutex_);
      state_->closed = true;
    }

  private:
    std::shared_ptr<PromiseState> state_;
  };

  static Items items_of(const ClipboardWrite& contents) {
    Items items;
    if (contents.exclude_from_history)
      items.emplace_back(std::string(kPasswordHintTarget), std::string(kPasswordHintSecret));
    if (contents.restored_marker)
      items.emplace_back(std::string(kRestoredMarkerTarget), std::string(4, '\0'));
    if (contents.text) {
      items.emplace_back(std::string(kUtf8TextTarget), *contents.text);
      items.emplace_back(std::string(kPlainTextTarget), *contents.text);
    }
    if (contents.html) items.emplace_back(std::string(kHtmlTarget), *contents.html);
    return items;
  }
  std::optional<std::string> find(std::string_view target) const {
    for (const auto& [name, bytes] : items_)
      if (name == target) return bytes;
    return std::nullopt;
  }

  std::mutex mutex_;
  Items items_;
  std::uint32_t sequence_ = 0;
  std::weak_ptr<PromiseState> promise_;
};

} // namespace vorma::input::testing
