/*
 * Drives on_window_settings_changed with a previous and a current settings value and checks two
 * effects: calls on the launch-at-login switch and theme events sent through the shell. The
 * fixture's change() runs it against one shared fake shell and switch, with a callback answering
 * for the desktop's dark preference. The theme table builds a fresh shell for each row, so that a
 * row sees just its own event.
 */
#include "app/boot/settings_wiring_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/settings/settings.h"
#include "platform/shell/testing/fake_launch_at_login.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::boot {
namespace {

using enum settings::ColorSchemePreference;
using shell::testing::FakeLaunchAtLogin;
using shell::testing::FakeShell;
using shell::testing::FakeWindow;

class WindowSettingsTest : public ::testing::Test {
protected:
  // The body runs after the members are initialised, so login is already set here although it is
  // declared last.
  WindowSettingsTest() { app.manage<shell::LaunchAtLogin>(login); }

  std::vector<std::string> change(const settings::Settings& previous,
                                  const settings::Settings& current,
                                  std::optional<bool> desktop_dark = std::nullopt) {
    on_window_settings_changed(app, previous, current, [desktop_dark] { return desktop_dark; });
    return shell.emitted_text();
  }
  static settings::Settings with(settings::ColorSchemePreference preference, bool at_login) {
    settings::Settings s;
    s.color_scheme_preference = preference;
    s.launch_at_login = at_login;
    return s;
  }

  FakeShell shell;
  std::shared_ptr<FakeWindow> main = shell.add_window("main");
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<FakeLaunchAtLogin> login = std::make_shared<FakeLaunchAtLogin>();
};

TEST_F(WindowSettingsTest, LaunchAtLoginFollowsTheSettingOnlyWhenItChanges) {
  EXPECT_TRUE(change(with(System, false), with(System, false)).empty());
  EXPECT_TRUE(login->calls().empty());

  change(with(System, false), with(System, true));
  EXPECT_TRUE(login->enabled());
  change(with(System, true), with(System, false));
  EXPECT_FALSE(login->enabled());
  // The unchanged pair above left no call, and each real change asks is_enabled before it
  // switches. Reading enabled() in the test adds no entry.
  EXPECT_EQ(login->calls(),
            (std::vector<std::string>{"is_enabled", "enable", "is_enabled", "disable"}));
  EXPECT_TRUE(shell.emitted().empty());
}

TEST_F(WindowSettingsTest, ANewPreferenceSendsTheThemeItResolvesTo) {
  struct Case {
    settings::ColorSchemePreference from, to;
    std::optional<shell::Theme> window; // what the main window says; nothing: it cannot tell
    std::optional<bool> desktop_dark;
    std::string sent;
  };
  // With System chosen, the window's own theme wins over the desktop: Dark with desktop_dark false
  // sends dark. When the window cannot tell, desktop_dark decides, and with neither answer the
  // result is light.
  const std::vector<Case> cases = {
      {System, Light, shell::Theme::Dark, true, "theme:resolved \"light\""},
      {System, Dark, shell::Theme::Light, false, "theme:resolved \"dark\""},
      {Light, System, shell::Theme::Dark, false, "theme:resolved \"dark\""},
      {Dark, System, shell::Theme::Light, true, "theme:resolved \"light\""},
      {Dark, System, std::nullopt, true, "theme:resolved \"dark\""},
      {Dark, System, std::nullopt, std::nullopt, "theme:resolved \"light\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    FakeShell own_shell;
    auto window = own_shell.add_window("main");
    window->update([&](FakeWindow::State& s) {
      s.theme = c.window.value_or(shell::Theme::Light);
      // With no window theme the reads fail, and the Light stored above is a filler: the row that
      // expects dark from desktop_dark would expose its use.
      s.fail_reads = !c.window;
    });
    AppHandle own_app{own_shell, runtime};
    on_window_settings_changed(own_app, with(c.from, false), with(c.to, false),
                               [&] { return c.desktop_dark; });
    EXPECT_EQ(own_shell.emitted_text(), (std::vector<std::string>{c.sent}));
  }
  // The same preference again sends nothing.
  EXPECT_TRUE(change(with(Dark, false), with(Dark, false), true).empty());
}

} // namespace
} // namespace vorma::app::boot
