/*
 * Checks how the ear and bubble windows are created, closed and handed over, against a fake shell.
 * The earlier tests call build_agent_windows directly and inspect the fake windows; the last three
 * go through start_window_build, whose thread body waits until run_threads is called. The app has
 * no state unless a test calls register_state.
 */
#include "app/agent_window/window/build.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/agent_window/window/testing/window_rig.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

using testing::WindowRig;
using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

class WindowBuild : public ::testing::Test {
protected:
  // Call this before the build, which reads the on-top setting and the places file under data_dir.
  // The ear starts enabled so that a close can be seen turning it off.
  void register_state(bool on_top) {
    auto state = std::make_shared<AppState>();
    state->data_dir = dir.path();
    settings::Settings first;
    first.agent_window_enabled = true;
    first.agent_window_always_on_top = on_top;
    state->settings =
        std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", first);
    rig.app.register_state(state);
  }
  std::shared_ptr<shell::testing::FakeWindow> window(std::string_view label) {
    return rig.shell.fake_window(label);
  }
  void wide_screen() {
    // The work area is 40 shorter than the monitor, so a window placed by the full height would
    // fail the frame checks.
    rig.shell.set_monitors({{"wide", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 1.0}});
  }

  TempFolder dir{"vorma-window-build"};
  WindowRig rig;
};

TEST_F(WindowBuild, BothWindowsStartHiddenInTheCornerOfThePrimaryWorkArea) {
  wide_screen();
  register_state(/*on_top=*/false);
  build_agent_windows(rig.app, *rig.parts);

  auto bubble = window(kBubbleLabel);
  auto ear = window(kEarLabel);
  ASSERT_TRUE(bubble && ear);
  // Both windows end 16 units inside the 2560 x 1400 area: 2048 + 496 = 2544 and 1144 + 240 = 1384
  // here, 2254 + 290 = 2544 and 1324 + 60 = 1384 for the ear.
  EXPECT_EQ(bubble->state().frame, (shell::Frame{2048, 1144, 496, 240}));
  EXPECT_EQ(ear->state().frame, (shell::Frame{2254, 1324, 290, 60}));
  for (const auto& built : {bubble, ear}) {
    const shell::WindowOptions& options = built->options();
    SCOPED_TRACE(options.label);
    EXPECT_FALSE(options.visible);
    EXPECT_TRUE(options.skip_taskbar);
    EXPECT_FALSE(options.decorations);
    EXPECT_TRUE(options.transparent);
    EXPECT_FALSE(options.focus_on_show);
    EXPECT_FALSE(options.always_on_top);
    EXPECT_TRUE(built->has_event_handler());
  }
  EXPECT_EQ(bubble->options().page_query, "window=agent");
  EXPECT_EQ(ear->options().page_query, "window=ear");
  // The bubble may take the keyboard for its question box; the ear never.
  EXPECT_EQ(bubble->options().accept_focus, true);
  EXPECT_EQ(ear->options().accept_focus, false);
}

TEST_F(WindowBuild, BeforeTheSettingsExistTheWindowsFloat) {
  EXPECT_TRUE(agent_windows_on_top(rig.app));
  build_agent_windows(rig.app, *rig.parts);
  EXPECT_TRUE(window(kEarLabel)->options().always_on_top);
  EXPECT_TRUE(window(kBubbleLabel)->options().always_on_top);
}

TEST_F(WindowBuild, WithoutAMonitorTheyStartInA1920By1080Area) {
  rig.shell.set_monitors({});
  EXPECT_EQ(primary_work_area(rig.app), (WorkArea{1920, 1080, 0, 0}));
  build_agent_windows(rig.app, *rig.parts);
  // The same 16-unit margin: 1614 + 290 = 1904 and 1004 + 60 = 1064.
  EXPECT_EQ(window(kEarLabel)->state().frame, (shell::Frame{1614, 1004, 290, 60}));
}

TEST_F(WindowBuild, OnlyWhatIsMissingIsBuiltAndThePlacesAreReadOnce) {
  register_state(true);
  write_file(dir.path() / "assistant-ear.json",
             R"({"version":1,"places":[["fake-0 0,0 1920x1080","left",10,20]]})");
  // Stands away from the corner, so a replaced or moved ear would show.
  auto ear = rig.add_ear({5, 5, 290, 60});
  build_agent_windows(rig.app, *rig.parts);
  EXPECT_EQ(window(kEarLabel), ear);
  EXPECT_EQ(ear->state().frame, (shell::Frame{5, 5, 290, 60}));
  ASSERT_TRUE(window(kBubbleLabel));
  EXPECT_EQ(rig.parts->ear->places.size(), 1u);

  // The file now lists no places and the bubble is missing again, so the second build has work to
  // do; the place that survives shows the file was not read twice.
  write_file(dir.path() / "assistant-ear.json", "{}");
  rig.shell.remove_window(kBubbleLabel);
  build_agent_windows(rig.app, *rig.parts);
  EXPECT_EQ(rig.parts->ear->places.size(), 1u);
}

TEST_F(WindowBuild, ClosingTheBubbleOnlyHidesIt) {
  build_agent_windows(rig.app, *rig.parts);
  auto bubble = window(kBubbleLabel);
  // Built windows start hidden, so the window and the shown flag are set first; otherwise the
  // checks below would pass without any handler running.
  bubble->update([](auto& s) { s.visible = true; });
  rig.parts->bubble->shown = true;
  ASSERT_TRUE(bubble->request_close());
  EXPECT_FALSE(bubble->state().closed);
  EXPECT_FALSE(bubble->state().visible);
  EXPECT_FALSE(rig.parts->bubble->shown);
}

TEST_F(WindowBuild, ClosingTheEarTurnsItOffAndSavesThat) {
  register_state(true);
  build_agent_windows(rig.app, *rig.parts);
  auto ear = window(kEarLabel);
  ASSERT_TRUE(ear->request_close());
  EXPECT_FALSE(ear->state().closed);
  EXPECT_FALSE(rig.app.state()->settings->snapshot()->agent_window_enabled);
  const Json saved = Json::parse(read_file(dir.path() / "settings.json"), nullptr, false);
  // The default of true makes a missing key fail, so the off value must really be in the file.
  EXPECT_EQ(saved.value("agentWindowEnabled", true), false) << saved.dump();
}

TEST_F(WindowBuild, ClosingTheEarBeforeTheStateExistsHidesIt) {
  build_agent_windows(rig.app, *rig.parts);
  auto ear = window(kEarLabel);
  ear->update([](auto& s) { s.visible = true; });
  // Without state there is no setting to turn off, so the close falls back to hiding.
  ASSERT_TRUE(ear->request_close());
  EXPECT_FALSE(ear->state().closed);
  EXPECT_FALSE(ear->state().visible);
}

TEST_F(WindowBuild, RunsOnItsThreadAndHandsOverOnTheUiThread) {
  std::optional<bool> done;
  ASSERT_TRUE(start_window_build(rig.app, rig.parts, [&](bool ear) { done = ear; }));
  ASSERT_EQ(rig.threads.size(), 1u);
  EXPECT_EQ(rig.threads[0].name, "agent-window-build");
  EXPECT_FALSE(done);
  rig.run_threads();
  EXPECT_EQ(done, true);
}

TEST_F(WindowBuild, AFailedBuildIsLoggedAndStillHandsOver) {
  rig.shell.fail_window_creation("no display");
  vorma::testing::LogCapture logs;
  std::optional<bool> done;
  ASSERT_TRUE(start_window_build(rig.app, rig.parts, [&](bool ear) { done = ear; }));
  rig.run_threads();
  // The callback ran and reported no ear. Both log lines appear because a failed bubble does not
  // stop the attempt at the ear.
  EXPECT_EQ(done, false);
  EXPECT_TRUE(logs.contains("Failed to create agent window: "));
  EXPECT_TRUE(logs.contains("Failed to create agent-ear window: "));
}

TEST_F(WindowBuild, AHandOverThatCannotBeQueuedReleasesWaitingRequests) {
  {
    // The block releases build_mutex before run_threads runs the build's body.
    std::lock_guard lock(rig.parts->presence->build_mutex);
    rig.parts->presence->build.building = true;
    rig.parts->presence->build.pending_bubble = PendingBubble::OpenWithFocus;
  }
  // The thread still starts, but its last UI task is refused, so done does not run. The building
  // flag and the pending bubble must be cleared all the same, or they would go on describing a
  // build that is over.
  rig.shell.end_loop();
  vorma::testing::LogCapture logs;
  bool done = false;
  ASSERT_TRUE(start_window_build(rig.app, rig.parts, [&](bool) { done = true; }));
  rig.run_threads();
  EXPECT_FALSE(done);
  EXPECT_TRUE(logs.contains("Failed to queue the assistant's show: "));
  EXPECT_FALSE(rig.parts->presence->build.building);
  EXPECT_EQ(rig.parts->presence->build.pending_bubble, PendingBubble::None);
}

} // namespace
} // namespace vorma::app::agent_window
