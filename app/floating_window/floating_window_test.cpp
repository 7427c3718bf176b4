/*
 * Runs the floating window helpers against a fake shell that records options and calls, so no
 * display is needed. The tests follow a window through building, creating, finding and closing,
 * then make creation and hiding fail to see how each error is reported.
 */
#include "app/floating_window/floating_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::floating_window {
namespace {

// Member order matters: `app` is built from the shell and the runtime, so it is declared last,
// which also makes it the first to be destroyed.
struct Rig {
  Rig() : runtime(1, 1), app(shell, runtime) {}
  // The body runs before the members are destroyed, so the runtime is shut down while `app` and
  // the shell still exist.
  ~Rig() { runtime.shutdown(); }
  shell::testing::FakeShell shell;
  Runtime runtime;
  AppHandle app;
};

TEST(FloatingWindow, IsBuiltHiddenBorderlessTransparentAndNeverFocused) {
  Rig rig;
  const auto builder = floating_window_builder(rig.app, "dictation", "index.html?window=dictation",
                                               460, 184, 30, 40, /*always_on_top=*/true);
  // Building the options must not create a window yet.
  EXPECT_EQ(find_window_by_label(rig.app, "dictation"), nullptr);
  auto created = create_floating_window(builder, "dictation");
  ASSERT_TRUE(created);
  const auto& options = rig.shell.fake_window("dictation")->options();
  EXPECT_EQ(options.label, "dictation");
  EXPECT_EQ(options.page, "/index.html");
  EXPECT_EQ(options.page_query, "window=dictation");
  EXPECT_EQ(options.width, 460);
  EXPECT_EQ(options.height, 184);
  EXPECT_EQ(options.x, 30);
  EXPECT_EQ(options.y, 40);
  EXPECT_FALSE(options.visible);
  EXPECT_FALSE(options.decorations);
  EXPECT_TRUE(options.transparent);
  EXPECT_TRUE(options.always_on_top);
  EXPECT_FALSE(options.focus_on_show);
  // `accept_focus` is optional and falls back to `focus_on_show` here, so leaving it unset must
  // also mean no keyboard focus.
  EXPECT_FALSE(options.accept_focus.value_or(options.focus_on_show));
  EXPECT_TRUE(options.skip_taskbar);
  EXPECT_FALSE(options.resizable);
  // Compares pointers: the lookup returns the very window that was created, not a second one.
  EXPECT_EQ(find_window_by_label(rig.app, "dictation"), *created);

  rig.shell.fake_window("dictation")->close();
  EXPECT_EQ(find_window_by_label(rig.app, "dictation"), nullptr);
}

TEST(FloatingWindow, ACreationFailureNamesTheWindow) {
  Rig rig;
  // Set before the creation, which must carry this text into its own message behind the window's
  // label.
  rig.shell.fail_window_creation("the display went away");
  auto created = create_floating_window(
      floating_window_builder(rig.app, "agent", "/index.html?window=agent", 400, 300, 0, 0, false),
      "agent");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message,
            "Failed to create floating window agent: the display went away");
}

TEST(FloatingWindow, HidingTakesTheNativeWindowAwayToo) {
  Rig rig;
  auto card = rig.shell.add_window("card");
  hide_floating_window(*card);
  EXPECT_FALSE(card->state().visible);
  // One call and nothing else: a plain hide before or after it would fail here.
  EXPECT_EQ(card->state().calls, std::vector<std::string>{"hide_unmapped"});
  card->update([](shell::testing::FakeWindow::State& s) { s.fail_actions = true; });
  // Has to exist before the second hide, since the log line is the sole sign of a failure in a
  // function that returns nothing.
  vorma::testing::LogCapture logs;
  hide_floating_window(*card);
  EXPECT_TRUE(logs.contains("Failed to hide window: "));
}

} // namespace
} // namespace vorma::app::floating_window
