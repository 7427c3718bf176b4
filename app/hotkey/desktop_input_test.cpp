/*
 * Checks what start-up leaves on the application handle, using connectors passed in by the test
 * instead of a real display. One test hands over working fakes and follows a write from the
 * shell's clipboard into the desktop's; the other makes both connectors fail and reads the error
 * back through the registered services.
 */
#include "app/hotkey/desktop_input.h"

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/input/testing/fake_desktop.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::hotkey {
namespace {

using input::testing::FakeClipboard;
using input::testing::FakeDesktopWindows;

class DesktopInputTest : public ::testing::Test {
protected:
  // Runs before the members are destroyed, so the runtime shuts down while `app` and `shell` still
  // exist.
  ~DesktopInputTest() override { runtime.shutdown(); }
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  // Declared last because it is built from `shell` and `runtime`; members are constructed in
  // declaration order.
  AppHandle app{shell, runtime};
};

TEST_F(DesktopInputTest, TheShellsCopyIsAnOrdinaryWriteOfTheDesktopClipboard) {
  auto desktop = std::make_shared<FakeDesktopWindows>();
  auto clipboard = std::make_shared<FakeClipboard>();
  start_desktop_input(
      app,
      {.desktop = [&] { return Result<std::shared_ptr<input::DesktopWindows>>(desktop); },
       .clipboard = [&] { return Result<std::shared_ptr<input::SystemClipboard>>(clipboard); }});
  // Compares pointers: the handle must give back the very object the connector returned, not a
  // wrapper around it.
  EXPECT_EQ(app.managed<input::DesktopWindows>(), desktop);
  EXPECT_EQ(app.managed<input::SystemClipboard>(), clipboard);
  auto copy = app.managed<shell::Clipboard>();
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->write_text("https://example.invalid/join"));
  ASSERT_EQ(clipboard->writes.size(), 1u);
  EXPECT_EQ(clipboard->writes[0].text, "https://example.invalid/join");
  EXPECT_FALSE(clipboard->writes[0].exclude_from_history);
}

TEST_F(DesktopInputTest, WithoutADisplayTheUnavailableFormsCarryTheReason) {
  start_desktop_input(app, {.desktop = []() -> Result<std::shared_ptr<input::DesktopWindows>> {
                              return fail("Failed to connect to the X server: DISPLAY is not set");
                            },
                            .clipboard = []() -> Result<std::shared_ptr<input::SystemClipboard>> {
                              return fail("Failed to connect to the X server: DISPLAY is not set");
                            }});
  auto desktop = app.managed<input::DesktopWindows>();
  ASSERT_TRUE(desktop);
  // The connector's message reaches the caller whole, after a prefix that names the service.
  EXPECT_EQ(desktop->activate_window(1).error().message,
            "The desktop is not available: Failed to connect to the X server: DISPLAY is not set");
  auto copy = app.managed<shell::Clipboard>();
  ASSERT_TRUE(copy);
  EXPECT_EQ(
      copy->write_text("x").error().message,
      "The clipboard is not available: Failed to connect to the X server: DISPLAY is not set");
}

} // namespace
} // namespace vorma::app::hotkey
