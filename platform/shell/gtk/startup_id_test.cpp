// The desktop's launch-feedback id: out of the environment before any thread
// runs, and into GDK once the shell's toolkit has started.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/shell/assets.h"
#include "platform/shell/gtk/testing/gtk_test_shell.h"
#include "platform/shell/shell.h"
// Last: Xlib's macros (Status, None) would rename the names above.
#include <gdk/gdkx.h>

namespace vorma::shell {
namespace {

// Sets (or, with nothing, unsets) a variable for one scope; with no value
// given, keeps it as it is and puts it back at the end.
class ScopedVariable {
public:
  explicit ScopedVariable(const char* name) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
  }
  ScopedVariable(const char* name, std::optional<std::string> value) : ScopedVariable(name) {
    set(value);
  }
  ~ScopedVariable() { set(was_); }

private:
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> was_;
};

TEST(ShellEnvironment, TheGtkShellsPreparationTakesTheLaunchIdOutAndKeepsIt) {
  struct Case {
    const char* shell;
    std::optional<std::string> launch_id;
    std::string kept;
    std::optional<std::string> left; // in the environment afterwards
  };
  const Case cases[] = {
      {"gtk", "vorma-1234_TIME42", "vorma-1234_TIME42", std::nullopt},
      {"gtk", "", "", std::nullopt},
      {"gtk", std::nullopt, "", std::nullopt},
      // The loopback shell starts no toolkit that would unset it.
      {"loopback", "vorma-1234_TIME42", "", "vorma-1234_TIME42"},
  };
  // Preparation may turn compositing off for this process: the tests after
  // this one see the environment they had.
  const ScopedVariable compositing("WEBKIT_DISABLE_COMPOSITING_MODE");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shell) + " " + c.launch_id.value_or("(unset)"));
    const ScopedVariable shell("VORMA_SHELL", c.shell);
    const ScopedVariable launch("DESKTOP_STARTUP_ID", c.launch_id);
    const ShellEnvironment environment = prepare_shell_environment();
    EXPECT_EQ(environment.startup_id, c.kept);
    const char* left = std::getenv("DESKTOP_STARTUP_ID");
    EXPECT_EQ(left ? std::optional<std::string>(left) : std::nullopt, c.left);
  }
}

class StartupIdShell : public testing::GtkShellFixture {};

TEST_F(StartupIdShell, TheShellGivesTheKeptIdToTheDisplay) {
  const AssetEntry none[] = {{"/index.html", "text/html", {}, 0}};
  AssetTable assets(none);
  ShellConfig config;
  config.assets = &assets;
  config.startup_id = "vorma-1234_TIME42";
  auto shell = make_shell(std::move(config));
  ASSERT_TRUE(shell);
  std::string given;
  const int code = run_bounded(*shell, [&] {
    GdkDisplay* display = gdk_display_get_default();
    if (GDK_IS_X11_DISPLAY(display))
      if (const char* id = gdk_x11_display_get_startup_notification_id(display)) given = id;
    shell->exit(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(given, "vorma-1234_TIME42");
}

} // namespace
} // namespace vorma::shell
