#include "platform/shell/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::shell {
namespace {

namespace fs = std::filesystem;
using vorma::testing::read_file;
using vorma::testing::TempFolder;

class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

// The program a desktop would start for the entry, read the way GLib reads
// it: the file's string escapes, then the `%%` field code, then the quoting.
std::vector<std::string> launched_argv(const fs::path& entry) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    std::string expanded;
    for (const gchar* c = exec; c != nullptr && *c != '\0'; ++c) {
      expanded.push_back(*c);
      if (*c == '%' && c[1] == '%') ++c;
    }
    gint argc = 0;
    gchar** parsed = nullptr;
    if (g_shell_parse_argv(expanded.c_str(), &argc, &parsed, nullptr))
      argv.assign(parsed, parsed + argc);
    g_strfreev(parsed);
    g_free(exec);
  }
  g_key_file_free(file);
  return argv;
}

class XdgAutostartTest : public ::testing::Test {
protected:
  std::shared_ptr<LaunchAtLogin> entry_for(const fs::path& executable) {
    return xdg_launch_at_login(
        XdgAutostartOptions{"app.vorma.desktop", "vorma", nullptr,
                            [executable]() -> Result<fs::path> { return executable; }});
  }

  TempFolder dir{"vorma-autostart"};
  fs::path config = dir.path() / "my config";
  ScopedEnv xdg{"XDG_CONFIG_HOME", config.string()};
  fs::path entry = config / "autostart" / "app.vorma.desktop";
  // Where earlier builds wrote it.
  fs::path doubled = config / "autostart" / "app.vorma.desktop.desktop";
};

TEST(AutostartFileName, EndsInDesktopOnce) {
  EXPECT_EQ(autostart_file_name("app.vorma.desktop"), "app.vorma.desktop");
  EXPECT_EQ(autostart_file_name("app.vorma"), "app.vorma.desktop");
  EXPECT_EQ(autostart_file_name(".desktop"), ".desktop.desktop");
}

TEST_F(XdgAutostartTest, AnEntryUnderTheDoubledNameIsMovedToItsOwn) {
  const std::string old_text = autostart_entry_text("/usr/bin/vorma", "vorma");
  fs::create_directories(doubled.parent_path());
  vorma::testing::write_file(doubled, old_text);
  auto login = entry_for("/usr/bin/vorma");
  EXPECT_EQ(login->is_enabled(), true);
  EXPECT_FALSE(fs::exists(doubled));
  EXPECT_EQ(read_file(entry), old_text);

  // With both there, the old one goes as the entry is turned off.
  vorma::testing::write_file(doubled, "stale");
  ASSERT_TRUE(login->disable());
  EXPECT_FALSE(fs::exists(doubled));
  EXPECT_FALSE(fs::exists(entry));

  // Turning it off removes an entry that only has the old name.
  vorma::testing::write_file(doubled, old_text);
  ASSERT_TRUE(login->disable());
  EXPECT_FALSE(fs::exists(doubled));
  EXPECT_EQ(login->is_enabled(), false);
}

TEST_F(XdgAutostartTest, EnableWritesAnEntryThatStartsTheExecutableAndDisableRemovesIt) {
  auto login = entry_for("/opt/My Apps/vorma");
  ASSERT_EQ(login->is_enabled(), false);

  ASSERT_TRUE(login->enable());
  EXPECT_EQ(login->is_enabled(), true);
  EXPECT_EQ(read_file(entry), "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=vorma\n"
                              "Exec=\"/opt/My Apps/vorma\"\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(launched_argv(entry), (std::vector<std::string>{"/opt/My Apps/vorma"}));
  // Only the entry itself lands in the folder: the write leaves no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator{}),
            1);

  ASSERT_TRUE(login->disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(login->is_enabled(), false);
  // Nothing to remove is no failure.
  EXPECT_TRUE(login->disable());
}

TEST_F(XdgAutostartTest, EnablingAgainRewritesTheEntryForTheProgramThatRunsNow) {
  ASSERT_TRUE(entry_for("/old/place/vorma")->enable());
  ASSERT_TRUE(entry_for("/new/place/vorma")->enable());
  EXPECT_EQ(launched_argv(entry), (std::vector<std::string>{"/new/place/vorma"}));
}

TEST_F(XdgAutostartTest, PathsWithCharactersTheFormatReservesStartTheSameProgram) {
  for (const std::string path :
       {"/home/a b/it's/vorma", "/tmp/100% sure/vorma", "/tmp/$HOME/`id`/vorma",
        "/tmp/back\\slash/vorma", "/tmp/quote\"d/vorma", "/tmp/tab\there/vorma",
        "/tmp/line\nbreak/vorma", "/tmp/a;b|c&d>e<f~g*h?i#j(k)/vorma"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(entry_for(path)->enable());
    EXPECT_EQ(launched_argv(entry), (std::vector<std::string>{path}));
  }
}

TEST_F(XdgAutostartTest, TheDefaultExecutableIsTheRunningProgram) {
  auto login = xdg_launch_at_login("app.vorma.desktop", "vorma");
  ASSERT_TRUE(login->enable());
  EXPECT_EQ(launched_argv(entry),
            (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string()}));
}

TEST_F(XdgAutostartTest, FailuresAreReportedNotHidden) {
  // The autostart folder cannot be made where a file stands.
  fs::create_directories(config);
  vorma::testing::write_file(config / "autostart", "not a folder");
  auto login = entry_for("/usr/bin/vorma");
  EXPECT_FALSE(login->enable());
  EXPECT_FALSE(login->is_enabled());

  auto no_home = xdg_launch_at_login(XdgAutostartOptions{
      "app.vorma.desktop", "vorma", [] { return std::optional<fs::path>(); }, nullptr});
  EXPECT_FALSE(no_home->is_enabled());
  EXPECT_FALSE(no_home->enable());
  EXPECT_FALSE(no_home->disable());

  auto no_exe = xdg_launch_at_login(
      XdgAutostartOptions{"app.vorma.desktop", "vorma", nullptr, []() -> Result<fs::path> {
                            return fail("the running program's path is unreadable");
                          }});
  const Status written = no_exe->enable();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "the running program's path is unreadable");
}

} // namespace
} // namespace vorma::shell
