/*
 * Delivers native events to a fake main window and checks the text sent to the pages, the services
 * called and the window's state. The fixture installs the real handler with services that only
 * note their names, and registers no application state. Tests that depend on the state build their
 * own shell, runtime and handle for each case, so nothing carries over between cases.
 */
#include "app/boot/main_window_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands/dispatch.h"
#include "app/commands/testing/answers.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::boot {
namespace {

namespace fs = std::filesystem;
using shell::Theme;
using shell::WindowEvent;
using shell::testing::FakeShell;
using shell::testing::FakeWindow;
using Kind = WindowEvent::Kind;

// Carries no maximized state: the handler asks the window, so a test sets that on the fake window
// before delivering.
WindowEvent resized() { return WindowEvent{.kind = Kind::Resized}; }
WindowEvent focus(bool gained) { return WindowEvent{.kind = Kind::Focused, .focused = gained}; }
WindowEvent theme(Theme t) { return WindowEvent{.kind = Kind::ThemeChanged, .theme = t}; }

class MainWindowEventsTest : public ::testing::Test {
protected:
  MainWindowEventsTest() {
    MainWindowServices services;
    services.clear_idle_since = [this](AppHandle&) { note("clear_idle_since"); };
    services.nudge_sync = [this](AppHandle&) { note("nudge_sync"); };
    services.retry_failed_hotkeys = [this](AppHandle&) { note("retry_failed_hotkeys"); };
    services.import_paths = [this](AppHandle&, const std::vector<fs::path>& paths) {
      std::string line = "import";
      for (const auto& p : paths)
        line += " " + p.string();
      note(line);
    };
    // The install needs an open main window; `main` is added by its member initializer, which has
    // run by now.
    EXPECT_TRUE(install_main_window_event_handler(app, std::move(services)));
  }
  // The mutex and the call list are declared after the runtime and so are destroyed before it. The
  // runtime is shut down here, while both still exist for a job that notes a call.
  ~MainWindowEventsTest() override { runtime.shutdown(); }

  // Delivers events as the shell would and returns what reached the pages.
  std::vector<std::string> deliver(std::vector<WindowEvent> events) {
    for (auto& event : events)
      main->deliver(event);
    // A drop's import is a job on the blocking pool, so the runtime is drained before a test looks
    // at the results.
    testing::drain(runtime);
    // The shell's list keeps growing, so a second call in the same test also returns what the
    // first one sent.
    return shell.emitted_text();
  }

  // Takes the lock because the import notes its call from a pool thread, while the focus services
  // note theirs on the test's thread.
  void note(std::string call) {
    std::lock_guard lock(mutex);
    services_called.push_back(std::move(call));
  }
  std::vector<std::string> services() {
    std::lock_guard lock(mutex);
    return services_called;
  }

  vorma::testing::TempFolder dir{"vorma-main-window"};
  FakeShell shell;
  std::shared_ptr<FakeWindow> main = shell.add_window("main");
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::mutex mutex;
  std::vector<std::string> services_called;
};

TEST_F(MainWindowEventsTest, MaximizedStateIsSentOnlyWhenItChanges) {
  main->update([](FakeWindow::State& s) { s.maximized = true; });
  // Two resizes in the same state give one event: the first changes false to true, the second
  // finds true already sent.
  EXPECT_EQ(deliver({resized(), resized()}), (std::vector<std::string>{"window:maximized true"}));

  // Still maximized: nothing; restored: false, once.
  main->update([](FakeWindow::State& s) { s.maximized = false; });
  // The first entry is left from the earlier delivery; these two resizes add only the "false".
  EXPECT_EQ(deliver({resized(), resized()}),
            (std::vector<std::string>{"window:maximized true", "window:maximized false"}));
}

TEST_F(MainWindowEventsTest, AnUnreadableMaximizedStateCountsAsNotMaximized) {
  main->update([](FakeWindow::State& s) { s.maximized = true; });
  // Gets true sent first. Otherwise the failed read would match the initial false and no event
  // would follow.
  deliver({resized()});
  main->update([](FakeWindow::State& s) { s.fail_reads = true; });
  EXPECT_EQ(deliver({resized()}).back(), "window:maximized false");
}

TEST_F(MainWindowEventsTest, ClosingHidesTheWindowAndKeepsItOpen) {
  WindowEvent close{.kind = Kind::CloseRequested};
  // Delivered directly and not through `deliver`, which works on its own copies: the answer comes
  // back in the event's `prevent_close`.
  main->deliver(close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(main->state().visible);
  EXPECT_FALSE(main->state().closed);

  // The page's own close button asks the same way.
  ASSERT_TRUE(main->show());
  testing::Answers answers;
  ASSERT_TRUE(dispatch_command(app, answers.call("window_close")));
  // The window was shown again before the command, so being out of sight here is the command's
  // doing.
  EXPECT_FALSE(main->state().visible);
  EXPECT_FALSE(main->state().closed);
  EXPECT_EQ(shell.window("main"), main);

  // A failing hide is dropped: the close stays prevented.
  main->update([](FakeWindow::State& s) { s.fail_actions = true; });
  // A new event is needed, since `prevent_close` is already true on the first one and would prove
  // nothing.
  WindowEvent again{.kind = Kind::CloseRequested};
  main->deliver(again);
  EXPECT_TRUE(again.prevent_close);
}

TEST_F(MainWindowEventsTest, FocusChangesReachThePagesAndAGainWakesTheServices) {
  struct Case {
    std::string name;
    // Whether an `AppState` is registered before the event arrives.
    bool state;
    bool gained;
    std::vector<std::string> services;
  };
  const std::vector<Case> cases = {
      {"gain with the state",
       true,
       true,
       {"clear_idle_since", "nudge_sync", "retry_failed_hotkeys"}},
      {"loss with the state", true, false, {}},
      {"gain before the state: only the hotkey retry", false, true, {"retry_failed_hotkeys"}},
      {"loss before the state", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell own_shell;
    auto window = own_shell.add_window("main");
    Runtime own_runtime{1, 1};
    AppHandle own_app{own_shell, own_runtime};
    // The state is left empty, without settings or a sync service; the noting services need
    // neither.
    if (c.state) own_app.register_state(std::make_shared<AppState>());
    std::vector<std::string> called;
    MainWindowServices services;
    // These write to the list without a lock, because a focus event calls its services directly on
    // the delivering thread.
    services.clear_idle_since = [&](AppHandle&) { called.push_back("clear_idle_since"); };
    services.nudge_sync = [&](AppHandle&) { called.push_back("nudge_sync"); };
    services.retry_failed_hotkeys = [&](AppHandle&) { called.push_back("retry_failed_hotkeys"); };
    ASSERT_TRUE(install_main_window_event_handler(own_app, std::move(services)));
    vorma::testing::LogCapture logs;

    WindowEvent event = focus(c.gained);
    window->deliver(event);

    EXPECT_EQ(own_shell.emitted_text(),
              (std::vector<std::string>{std::string("window:focus-changed ") +
                                        (c.gained ? "true" : "false")}));
    // The comparison covers the order as well: idle first, then sync, then the hotkeys.
    EXPECT_EQ(called, c.services);
    // The line must be there exactly when the state is, for a loss as well as a gain.
    EXPECT_EQ(
        logs.contains(std::string("IdleManager: window focus = ") + (c.gained ? "true" : "false")),
        c.state);
    own_runtime.shutdown();
  }
}

TEST_F(MainWindowEventsTest, DroppedFilesAreImportedTogetherInTheirOrder) {
  // The paths are not in alphabetical order and one contains a space, so sorting or splitting them
  // would show in the noted line.
  WindowEvent drop{.kind = Kind::FileDrop, .paths = {"/m/c.wav", "/m/a.mp3", "/m/b folder"}};
  // A drop by itself sends nothing to the pages.
  EXPECT_TRUE(deliver({drop}).empty());
  EXPECT_EQ(services(), (std::vector<std::string>{"import /m/c.wav /m/a.mp3 /m/b folder"}));
}

TEST_F(MainWindowEventsTest, ThemeChangesResolveAgainstThePreference) {
  struct Case {
    settings::ColorSchemePreference preference;
    Theme desktop;
    std::string sent;
  };
  using enum settings::ColorSchemePreference;
  // A fixed preference is paired with the opposite desktop theme, so following the desktop by
  // mistake would fail; System is tried with both.
  const std::vector<Case> cases = {
      {Light, Theme::Dark, "theme:resolved \"light\""},
      {Dark, Theme::Light, "theme:resolved \"dark\""},
      {System, Theme::Dark, "theme:resolved \"dark\""},
      {System, Theme::Light, "theme:resolved \"light\""},
  };
  // Before the state exists nothing is sent.
  EXPECT_TRUE(deliver({theme(Theme::Dark)}).empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent + " for desktop " + (c.desktop == Theme::Dark ? "dark" : "light"));
    FakeShell own_shell;
    auto window = own_shell.add_window("main");
    Runtime own_runtime{1, 1};
    AppHandle own_app{own_shell, own_runtime};
    auto state = std::make_shared<AppState>();
    settings::Settings first;
    first.color_scheme_preference = c.preference;
    state->settings =
        std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", first);
    own_app.register_state(state);
    // Empty services are enough, as a theme change calls none of them.
    ASSERT_TRUE(install_main_window_event_handler(own_app, {}));
    WindowEvent event = theme(c.desktop);
    window->deliver(event);
    // The theme is sent as a JSON string, hence the quotes inside the expected text; the boolean
    // events carry a bare true or false.
    EXPECT_EQ(own_shell.emitted_text(), (std::vector<std::string>{c.sent}));
    own_runtime.shutdown();
  }
}

// Tries first with no window at all, then with one under another label, to show that the handler
// goes by the label "main" and leaves other windows alone.
TEST(MainWindowEventHandler, InstallingNeedsAMainWindow) {
  FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  EXPECT_FALSE(install_main_window_event_handler(app, {}));
  auto other = shell.add_window("dictation");
  EXPECT_FALSE(install_main_window_event_handler(app, {}));
  EXPECT_FALSE(other->has_event_handler());
  runtime.shutdown();
}

} // namespace
} // namespace vorma::app::boot
