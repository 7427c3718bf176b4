// A clipboard session over the fake desktop and clipboard for tests of the
// delivery, the snapshot and the restore: a hand-moved clock that the
// session's waits advance, three processes with known applications, and
// wrappers that let a test act at the moments a real desktop would (a window
// that ignores activation, a reader right after the promise, a slow read).
//
//   DeliveryFixture f;
//   f.fake_clipboard->set_foreign({{"UTF8_STRING", "before"}});
//   f.fake_desktop->on_paste = [&] { f.fake_clipboard->read_promise(kEditorPid); };
//   deliver_dictation(f.clip, {.text = "hi", .target = f.editor(), .paste = true, .snapshot =
//   true}, {});
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dictation/clipboard_delivery.h"
#include "app/dictation/dictation_manager.h"
#include "platform/input/testing/fake_desktop.h"

namespace vorma::app::dictation::testing {

using namespace std::chrono_literals;
using input::testing::FakeClipboard;
using input::testing::FakeDesktopWindows;

inline constexpr std::uint32_t kEditorPid = 100;
inline constexpr std::uint32_t kTerminalPid = 200;
inline constexpr input::WindowId kEditorWindow = 1;
inline constexpr input::WindowId kTerminalWindow = 2;
inline constexpr input::WindowId kOwnWindow = 3;

// The fake desktop, with activations that can be told to change nothing.
class ScriptedDesktop final : public input::DesktopWindows {
public:
  explicit ScriptedDesktop(std::shared_ptr<FakeDesktopWindows> fake) : fake_(std::move(fake)) {}
  bool ignore_activation = false; // succeeds, but the window stays behind

  std::optional<input::WindowId> foreground_window() override { return fake_->foreground_window(); }
  std::optional<std::uint32_t> window_pid(input::WindowId w) override {
    return fake_->window_pid(w);
  }
  std::vector<input::TopLevelWindow> top_level_windows() override {
    return fake_->top_level_windows();
  }
  Status activate_window(input::WindowId w) override {
    if (!ignore_activation) return fake_->activate_window(w);
    std::lock_guard lock(fake_->mutex);
    fake_->activated.push_back(w);
    return {};
  }
  std::optional<input::IconImage> window_icon(input::WindowId w, int size) override {
    return fake_->window_icon(w, size);
  }
  int send_paste_keystroke() override { return fake_->send_paste_keystroke(); }

private:
  std::shared_ptr<FakeDesktopWindows> fake_;
};

// The fake clipboard, with hooks on reads and right after a promise, and a
// promise that can be made to fail.
class ScriptedClipboard final : public input::SystemClipboard {
public:
  explicit ScriptedClipboard(std::shared_ptr<FakeClipboard> fake) : fake_(std::move(fake)) {}
  std::function<void(std::string_view target)> on_read;
  std::function<void()> after_promise;
  std::optional<std::string> promise_error;
  std::vector<std::string> reads;

  std::uint32_t sequence_number() override { return fake_->sequence_number(); }
  Result<std::vector<std::string>> targets(input::Clock::time_point deadline) override {
    return fake_->targets(deadline);
  }
  Result<std::optional<std::string>> read(std::string_view target,
                                          input::Clock::time_point deadline) override {
    reads.emplace_back(target);
    if (on_read) on_read(target);
    return fake_->read(target, deadline);
  }
  Status write(const input::ClipboardWrite& contents) override { return fake_->write(contents); }
  Result<std::unique_ptr<input::ClipboardPromise>>
  promise_text(std::string text, bool exclude_from_history,
               std::optional<std::uint32_t> target_pid) override {
    if (promise_error) return fail(*promise_error);
    auto promise = fake_->promise_text(std::move(text), exclude_from_history, target_pid);
    if (promise && after_promise) after_promise();
    return promise;
  }

private:
  std::shared_ptr<FakeClipboard> fake_;
};

struct DeliveryFixture {
  DeliveryFixture() {
    fake_desktop->windows = {
        {.id = kEditorWindow, .pid = kEditorPid, .switchable = true, .title = "Editor"},
        {.id = kTerminalWindow, .pid = kTerminalPid, .switchable = true, .title = "Terminal"},
        {.id = kOwnWindow,
         .pid = static_cast<std::uint32_t>(::getpid()),
         .switchable = true,
         .title = "vorma"},
    };
    fake_desktop->foreground = kEditorWindow;
    fake_clipboard->now = [this] { return now; };
    clip.now = [this] { return now; };
    clip.sleep = [this](std::chrono::milliseconds wait) {
      sleeps.push_back(wait);
      now += wait;
      if (on_sleep) on_sleep(wait);
    };
    clip.target_of = [this](std::uint32_t pid) -> std::optional<DictationTarget> {
      auto it = apps.find(pid);
      if (it == apps.end()) return std::nullopt;
      return it->second;
    };
  }

  DictationTarget editor() const { return apps.at(kEditorPid); }
  DictationTarget terminal() const { return apps.at(kTerminalPid); }
  void focus(input::WindowId window) {
    std::lock_guard lock(fake_desktop->mutex);
    fake_desktop->foreground = window;
  }
  std::optional<input::ClipboardWrite> last_write() const {
    if (fake_clipboard->writes.empty()) return std::nullopt;
    return fake_clipboard->writes.back();
  }

  std::map<std::uint32_t, DictationTarget> apps = {
      {kEditorPid,
       {.app_id = "editor", .name = "Editor", .icon = std::nullopt, .path = "/usr/bin/editor"}},
      {kTerminalPid,
       {.app_id = "terminal",
        .name = "Terminal",
        .icon = std::nullopt,
        .path = "/usr/bin/terminal"}},
      {static_cast<std::uint32_t>(::getpid()),
       {.app_id = "vorma", .name = "vorma", .icon = std::nullopt, .path = "/usr/bin/vorma"}},
  };
  input::Clock::time_point now = input::Clock::time_point{} + 1h;
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void(std::chrono::milliseconds)> on_sleep;

  std::shared_ptr<FakeDesktopWindows> fake_desktop = std::make_shared<FakeDesktopWindows>();
  std::shared_ptr<ScriptedDesktop> desktop = std::make_shared<ScriptedDesktop>(fake_desktop);
  std::shared_ptr<FakeClipboard> fake_clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<ScriptedClipboard> clipboard =
      std::make_shared<ScriptedClipboard>(fake_clipboard);
  std::shared_ptr<DictationManager> manager = std::make_shared<DictationManager>();
  ClipboardSession clip{desktop, clipboard, manager};
};

} // namespace vorma::app::dictation::testing
