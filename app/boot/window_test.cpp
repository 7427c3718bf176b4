/*
 * Drives the boot window functions against a fake shell and checks three things: the window state
 * they leave, the calls they made and the exact log lines. The option tests pass monitor lists
 * straight to the geometry choice, while the fixtures go through a shell, a temporary folder or
 * both. Readiness and boot mode are tested on local cells, apart from one test that publishes to
 * the process-wide cell. Threads appear only in the two cell tests, where the join has to come
 * before the shared result is read.
 */
#include "app/boot/window.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/boot/geometry.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::boot {
namespace {

using shell::Frame;
using shell::Monitor;
using shell::testing::FakeShell;
using shell::testing::FakeWindow;
using vorma::testing::LogCapture;

// Looks for a recorded call by its exact text. The list is copied first, so both iterators belong
// to one container and later calls on the window can't disturb the search.
bool called(const std::shared_ptr<FakeWindow>& window, std::string_view name) {
  const auto calls = window->state().calls;
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

// Keeps the order and drops level and target. Tests compare the whole vector, so an extra or
// missing log line fails them as surely as a wrong one.
std::vector<std::string> messages(const LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& line : logs.lines())
    out.push_back(line.message);
  return out;
}

// Saved frames are in physical pixels and options in logical ones, so each number is divided by
// the scale: 1600/1.25 = 1280, 1000/1.25 = 800 and 100/1.25 = 80. The minimum of 540×480 fits this
// monitor and stays as it is.
TEST(MainWindowOptions, SavedFrameOnAScaledMonitor) {
  LogCapture logs;
  const std::vector<Monitor> monitors{{"m", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 1.25}};
  const auto options = main_window_options(SavedWindowState{1600, 1000, 100, 100}, monitors);
  EXPECT_EQ(options.label, "main");
  EXPECT_EQ(options.title, "vorma");
  EXPECT_FALSE(options.visible);
  EXPECT_EQ(options.page_query, "");
  EXPECT_EQ(std::tie(options.width, options.height), std::make_tuple(1280, 800));
  EXPECT_EQ(options.x, 80);
  EXPECT_EQ(options.y, 80);
  EXPECT_EQ(std::tie(options.min_width, options.min_height), std::make_tuple(540, 480));
  // Stops the test here if nothing was logged, since the next lines index the first entry.
  ASSERT_FALSE(logs.lines().empty());
  EXPECT_EQ(logs.lines()[0].target, "vorma_app::boot::window");
  EXPECT_EQ(logs.lines()[0].message, "Main window born at saved frame: 1280×800 @ (80, 80)");
}

// The default is 1240×760 and fitting leaves 32 units of the work area free. The height becomes
// 728 - 32 = 696, while the width is already below 1366 - 32 = 1334. Centring then gives x = (1366
// - 1240) / 2 = 63 and y = (728 - 696) / 2 = 16.
TEST(MainWindowOptions, DefaultFrameIsFittedAndCentred) {
  LogCapture logs;
  const std::vector<Monitor> laptop{{"m", {0, 0, 1366, 768}, {0, 0, 1366, 728}, 1.0}};
  const auto options = main_window_options(std::nullopt, laptop);
  EXPECT_EQ(std::tie(options.width, options.height), std::make_tuple(1240, 696));
  EXPECT_EQ(options.x, 63);
  EXPECT_EQ(options.y, 16);
  EXPECT_EQ(messages(logs),
            (std::vector<std::string>{
                "Window size clamped to fit monitor: desired=1240×760, clamped=1240×696",
                "Main window centered at default: 1240×696"}));
}

// The saved frame lies well inside monitor "a", yet it is refused because the two monitors differ
// in scale. The default is centred on the work area of "a": (1920 - 1240) / 2 = 340 and (1040 -
// 760) / 2 = 140. The refusal itself leaves no log line.
TEST(MainWindowOptions, RejectedSavedFrameFallsBackSilently) {
  LogCapture logs;
  const std::vector<Monitor> mixed{{"a", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
                                   {"b", {1920, 0, 2880, 1620}, {1920, 0, 2880, 1580}, 1.5}};
  const auto options = main_window_options(SavedWindowState{800, 600, 100, 100}, mixed);
  EXPECT_EQ(std::tie(options.width, options.height), std::make_tuple(1240, 760));
  EXPECT_EQ(options.x, 340);
  EXPECT_EQ(options.y, 140);
  EXPECT_EQ(messages(logs), std::vector<std::string>{"Main window centered at default: 1240×760"});
}

// With no work area to fit to or centre in, the default size is kept whole and the position stays
// unset, even though a saved one was given.
TEST(MainWindowOptions, WithoutMonitorsTheShellPlacesTheWindow) {
  const auto options = main_window_options(SavedWindowState{800, 600, 100, 100}, {});
  EXPECT_EQ(std::tie(options.width, options.height), std::make_tuple(1240, 760));
  EXPECT_FALSE(options.x.has_value());
  EXPECT_FALSE(options.y.has_value());
}

// A private configuration folder per test.
class BootWindowFiles : public ::testing::Test {
protected:
  // The order of these members matters: `root_` is read from `temp_` and `folder_` from `root_`.
  // `folder_` is only a path at this point; nothing in the fixture creates it.
  vorma::testing::TempFolder temp_{"vorma-bootwin"};
  const std::filesystem::path root_ = temp_.path();
  const std::filesystem::path folder_ = root_ / "app.vorma.desktop";
  FakeShell shell_;
};

TEST_F(BootWindowFiles, CreatesTheMainWindowHiddenAtItsSavedFrame) {
  // The saved state lists width and height first, a `Frame` lists x and y first. That is why
  // {1000, 700, 200, 150} comes back below as {200, 150, 1000, 700}.
  ASSERT_TRUE(write_window_state(folder_, "main", {1000, 700, 200, 150}).has_value());
  LogCapture logs;
  auto window = create_main_window(shell_, folder_);
  ASSERT_TRUE(window.has_value()) << window.error().message;
  auto main = shell_.fake_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->state().visible);
  EXPECT_EQ(main->state().frame, (Frame{200, 150, 1000, 700}));
  EXPECT_EQ(std::make_tuple(main->state().min_width, main->state().min_height),
            std::make_tuple(540, 480));
  EXPECT_EQ(messages(logs),
            (std::vector<std::string>{"Main window born at saved frame: 1000×700 @ (200, 150)",
                                      "Main window created"}));
}

// Calls the handler stored in the window's options by hand, as the shell would on a page load. The
// check between the two calls proves that a started load doesn't already write the finished mark.
TEST_F(BootWindowFiles, TheMainWindowsPageLoadsAreMarked) {
  ASSERT_TRUE(create_main_window(shell_, std::nullopt).has_value());
  const auto& handler = shell_.fake_window("main")->options().on_page_load;
  ASSERT_TRUE(handler);
  LogCapture logs;
  handler(shell::PageLoad::Started);
  EXPECT_TRUE(logs.contains("[PERF] src=native mark=page_load_started"));
  EXPECT_FALSE(logs.contains("mark=page_load_finished"));
  handler(shell::PageLoad::Finished);
  EXPECT_TRUE(logs.contains("[PERF] src=native mark=page_load_finished"));
}

TEST_F(BootWindowFiles, ReportsAWindowThatCannotBeBuilt) {
  shell_.fail_window_creation("no display");
  auto window = create_main_window(shell_, std::nullopt);
  ASSERT_FALSE(window.has_value());
  EXPECT_EQ(window.error().message, "Failed to create main window: no display");
}

// The onboarding call has to come first. After a real save the file would exist, and the check
// that nothing was written would no longer mean anything.
TEST_F(BootWindowFiles, SavesTheFrameUnlessOnboarding) {
  shell_.add_window("main")->update([](FakeWindow::State& s) { s.frame = {10, 20, 900, 700}; });
  save_window_state_unless_onboarding(shell_, folder_, /*onboarding=*/true, "EXIT");
  EXPECT_FALSE(read_saved_window(folder_, "main").has_value());
  save_window_state_unless_onboarding(shell_, folder_, /*onboarding=*/false, "EXIT");
  EXPECT_EQ(read_saved_window(folder_, "main"), (SavedWindowState{900, 700, 10, 20}));
}

TEST_F(BootWindowFiles, AFailedSaveIsLoggedWithItsTag) {
  shell_.add_window("main");
  // Puts an ordinary file where the state folder should be, so the folder can't be created and the
  // save fails. The stream is a temporary and is closed by the end of this statement.
  std::ofstream(root_ / "plain") << "x";
  LogCapture logs;
  save_window_state_unless_onboarding(shell_, root_ / "plain", false, "RESTART");
  // Having no folder at all is a failure too, logged under its own tag rather than passed over.
  save_window_state_unless_onboarding(shell_, std::nullopt, false, "EXIT");
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].target, "vorma_app::boot");
  EXPECT_TRUE(lines[0].message.starts_with("[RESTART] save_window_state failed: Failed to create"))
      << lines[0].message;
  EXPECT_TRUE(lines[1].message.starts_with("[EXIT] save_window_state failed: "))
      << lines[1].message;
}

class EnsureOnScreen : public ::testing::Test {
protected:
  // Adds the main window at `frame` and hides it, so that a later check for visibility proves the
  // code under test showed it. Changes made through `update` are not recorded as calls, which lets
  // a test assert that "set_frame" never happened.
  std::shared_ptr<FakeWindow> main_at(Frame frame) {
    auto main = shell_.add_window("main");
    main->update([&](FakeWindow::State& s) {
      s.frame = frame;
      s.visible = false;
    });
    return main;
  }
  void expect_shown_and_focused(const std::shared_ptr<FakeWindow>& main) {
    EXPECT_TRUE(main->state().visible);
    EXPECT_TRUE(main->state().focused);
  }

  FakeShell shell_; // one monitor: bounds 1920×1080, work area 1920×1040
  LogCapture logs_;
};

// Centres in the work area, not the full bounds: (1920 - 1000) / 2 = 460 and (1040 - 600) / 2 =
// 220. With the full height of 1080, y would be 240. The size is left alone.
TEST_F(EnsureOnScreen, RecentresAWindowLeftOnAnUnpluggedMonitor) {
  auto main = main_at({5000, 5000, 1000, 600});
  ensure_main_window_on_screen(shell_);
  EXPECT_EQ(main->state().frame, (Frame{460, 220, 1000, 600}));
  expect_shown_and_focused(main);
  EXPECT_EQ(messages(logs_),
            std::vector<std::string>{"Window off-screen at (5000,5000); recentering to (460,220)"});
}

TEST_F(EnsureOnScreen, LeavesAWindowOnAMonitorWhereItIs) {
  auto main = main_at({100, 100, 1000, 600});
  main->update([](FakeWindow::State& s) { s.minimized = true; });
  ensure_main_window_on_screen(shell_);
  EXPECT_EQ(main->state().frame, (Frame{100, 100, 1000, 600}));
  EXPECT_FALSE(called(main, "set_frame"));
  expect_shown_and_focused(main);
  EXPECT_TRUE(logs_.lines().empty());
}

// An unreadable frame can't be judged on or off screen, so the move is skipped with one log line.
// Showing and focusing don't depend on it.
TEST_F(EnsureOnScreen, ShowsTheWindowWhenItsFrameCannotBeRead) {
  auto main = main_at({5000, 5000, 1000, 600});
  main->update([](FakeWindow::State& s) { s.fail_reads = true; });
  ensure_main_window_on_screen(shell_);
  expect_shown_and_focused(main);
  EXPECT_EQ(messages(logs_),
            std::vector<std::string>{"Window geometry unreadable; skipping off-screen recenter"});
}

// An empty monitor list means the window overlaps none and there is also nowhere to centre it. It
// keeps its far-off frame but is still shown and focused.
TEST_F(EnsureOnScreen, WithoutAPrimaryMonitorTheWindowStaysWhereItIs) {
  shell_.set_monitors({});
  auto main = main_at({5000, 5000, 1000, 600});
  ensure_main_window_on_screen(shell_);
  EXPECT_EQ(main->state().frame, (Frame{5000, 5000, 1000, 600}));
  expect_shown_and_focused(main);
  EXPECT_EQ(messages(logs_),
            std::vector<std::string>{
                "Window off-screen but primary_monitor() unavailable; cannot recenter"});
}

// The fake records a call even when it makes it fail, so this test looks at the calls and not at
// the resulting state. The failed move must be the last line logged, hence nothing may be logged
// after it by the show and focus attempts.
TEST_F(EnsureOnScreen, AFailedMoveIsLoggedAndShowingIsStillTried) {
  auto main = main_at({5000, 5000, 1000, 600});
  main->update([](FakeWindow::State& s) { s.fail_actions = true; });
  ensure_main_window_on_screen(shell_);
  EXPECT_EQ(logs_.lines().back().message, "Failed to recenter off-screen window: set_frame failed");
  EXPECT_EQ(logs_.lines().back().level, log::Level::Warn);
  EXPECT_TRUE(called(main, "show"));
  EXPECT_TRUE(called(main, "set_focus"));
}

TEST_F(EnsureOnScreen, ASecondLaunchBringsTheHiddenWindowForward) {
  auto main = main_at({100, 100, 1000, 600});
  on_second_instance(shell_, {"vorma", "--ignored"}, "/elsewhere");
  expect_shown_and_focused(main);
}

// A window with another label is present, to prove that the code looks for "main" and doesn't
// settle for whichever window exists.
TEST_F(EnsureOnScreen, WithoutAMainWindowNothingHappens) {
  auto ear = shell_.add_window("ear");
  ensure_main_window_on_screen(shell_);
  EXPECT_TRUE(ear->state().calls.empty());
}

// One row of the truth table for showing the window. `shown` is the expected result: false only
// when `app_mode` and `start_hidden` are both true.
struct ShowCase {
  const char* name;
  bool app_mode;
  bool start_hidden;
  bool shown;
};

class BootShowWindow : public ::testing::TestWithParam<ShowCase> {};

// Readiness is expected in every row, also where the window stays hidden, because threads waiting
// on the cell must be released either way. The two "Frontend ready" messages exclude each other,
// and the shown mark goes with the first.
TEST_P(BootShowWindow, MarksTheFrontEndReadyAndShowsUnlessAHiddenAppStart) {
  const ShowCase& c = GetParam();
  FakeShell shell;
  auto main = shell.add_window("main");
  main->update([](FakeWindow::State& s) { s.visible = false; });
  FrontendReadyCell ready;
  LogCapture logs;
  auto answer = boot_show_window_body(shell, ready, c.app_mode, c.start_hidden);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->is_null());
  EXPECT_TRUE(ready.is_ready());
  EXPECT_EQ(main->state().visible, c.shown);
  EXPECT_EQ(main->state().focused, c.shown);
  EXPECT_EQ(logs.contains("Frontend ready — showing main window"), c.shown);
  EXPECT_EQ(logs.contains("Frontend ready — start_hidden=true, leaving main window hidden until "
                          "user opens it"),
            !c.shown);
  EXPECT_EQ(logs.contains("mark=window_shown"), c.shown);
}

// The names become part of the test names, where gtest wants them unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BootShowWindow,
                         ::testing::Values(ShowCase{"App", true, false, true},
                                           ShowCase{"AppStartHidden", true, true, false},
                                           ShowCase{"Onboarding", false, false, true},
                                           ShowCase{"OnboardingIgnoresStartHidden", false, true,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lookup of the window decides first: when it finds none, the cell is left untouched, though
// the command still answers null as a success.
TEST(BootShowWindow, WithoutAMainWindowTheFrontEndStaysNotReady) {
  FakeShell shell;
  FrontendReadyCell ready;
  auto answer = boot_show_window_body(shell, ready, true, false);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->is_null());
  EXPECT_FALSE(ready.is_ready());
}

TEST(FrontendReadyCell, WaitEndsOnReadinessOrTimeout) {
  FrontendReadyCell ready;
  // A zero timeout works as a plain poll.
  EXPECT_FALSE(ready.wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(ready.wait_for(std::chrono::milliseconds(1)));
  // The mark may land before or during the wait below. Both orders pass, since the wait tests the
  // value before it sleeps; the hour is only an upper bound.
  std::thread front_end([&] { ready.mark_ready(); });
  EXPECT_TRUE(ready.wait_for(std::chrono::hours(1)));
  front_end.join();
  // A timeout too long to add to the clock waits without a limit, and a ready cell ends it at once.
  EXPECT_TRUE(ready.wait_for(std::chrono::nanoseconds::max()));
}

TEST(BootModeCell, AnswersOncePublishedAndFollowsLaterChanges) {
  BootModeCell cell;
  EXPECT_FALSE(cell.current().has_value());
  CommandResult answer = Json(nullptr);
  std::thread front_end([&] { answer = boot_get_mode_body(cell); });
  cell.publish(BootMode::Onboarding);
  // Joining before App is published pins the answer. The reader may start late, and if App were
  // already there it would answer "app". The join also makes it safe to read `answer`, which the
  // other thread writes.
  front_end.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, Json("onboarding"));
  // Completing the onboarding publishes App again.
  cell.publish(BootMode::App);
  EXPECT_EQ(*boot_get_mode_body(cell), Json("app"));
}

// This cell lives as long as the process, so the value set last, App, stays behind for tests that
// run later in the same process.
TEST(BootModeCell, ProcessCellIsPublishedThroughTheFlag) {
  publish_boot_mode(false);
  EXPECT_EQ(boot_mode_cell().current(), BootMode::Onboarding);
  publish_boot_mode(true);
  EXPECT_EQ(boot_mode_cell().current(), BootMode::App);
  EXPECT_EQ(boot_mode_name(BootMode::App), "App");
  EXPECT_EQ(boot_mode_name(BootMode::Onboarding), "Onboarding");
}

// On the fake's default monitor the minimum becomes 640×480, up from the 540×480 set at creation.
// A 600×500 work area less 32 each way gives 568×468, so the second call lowers it again.
TEST(AppModeMinSize, IsRaisedThroughTheSizeRule) {
  FakeShell shell;
  auto main = shell.add_window("main");
  apply_app_mode_min_size(shell);
  EXPECT_EQ(std::make_tuple(main->state().min_width, main->state().min_height),
            std::make_tuple(640, 480));
  shell.set_monitors({{"small", {0, 0, 600, 500}, {0, 0, 600, 500}, 1.0}});
  apply_app_mode_min_size(shell);
  EXPECT_EQ(std::make_tuple(main->state().min_width, main->state().min_height),
            std::make_tuple(568, 468));
}

} // namespace
} // namespace vorma::app::boot
