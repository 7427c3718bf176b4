#include "platform/shell/privacy_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::shell {
namespace {

namespace fs = std::filesystem;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

// GNOME Settings' own entries name the desktops they belong to.
constexpr const char* kGnomeOnly = "OnlyShowIn=GNOME;Unity;\n";

// A session over a temporary tree: a user and a system data folder, and a
// bin folder that may hold the settings program.
class PrivacySettings : public ::testing::Test {
protected:
  TempFolder dir{"vorma-privacy-settings"};
  fs::path bin = dir.path() / "bin";
  fs::path user_data = dir.path() / "home-share";
  fs::path system_data = dir.path() / "share";

  void SetUp() override {
    for (const fs::path& folder : {bin, user_data / "applications", system_data / "applications"})
      fs::create_directories(folder);
  }

  void install_program() {
    write_file(bin / "gnome-control-center", "#!/bin/sh\n");
    ::chmod((bin / "gnome-control-center").c_str(), 0755);
  }
  void install_panel(const fs::path& data, const char* panel, const std::string& lines) {
    write_file(data / "applications" / (std::string("gnome-") + panel + "-panel.desktop"),
               std::string("[Desktop Entry]\nName=") + panel + "\nExec=gnome-control-center " +
                   panel + "\n" + lines + "[Desktop Action x]\nOnlyShowIn=KDE;\n");
  }
  DesktopSession session(std::vector<std::string> desktops = {"GNOME"}) const {
    return {"/nonexistent:" + bin.string(), {user_data, system_data}, std::move(desktops)};
  }
  // The panel the command opens, "" for none.
  std::string opened(const DesktopSession& session) const {
    const auto command = privacy_settings_command(session);
    if (!command) return "";
    EXPECT_EQ(command->program, (bin / "gnome-control-center").string());
    EXPECT_EQ(command->args.size(), 1u);
    return command->args.empty() ? "?" : command->args[0];
  }
};

TEST_F(PrivacySettings, TheMicrophonePageFirstThenTheSoundPage) {
  install_program();
  install_panel(system_data, "sound", kGnomeOnly);
  EXPECT_EQ(opened(session()), "sound");
  install_panel(system_data, "microphone", kGnomeOnly);
  EXPECT_EQ(opened(session()), "microphone");
  // A desktop named among others, as Ubuntu's session is.
  EXPECT_EQ(opened(session({"ubuntu", "GNOME"})), "microphone");
}

TEST_F(PrivacySettings, NoPageWhereTheDesktopHasNone) {
  struct Case {
    const char* label;
    bool program;
    bool panels;
    std::vector<std::string> desktops;
  };
  const Case cases[] = {
      {"the program is not installed", false, true, {"GNOME"}},
      {"GNOME Settings has neither page", true, false, {"GNOME"}},
      {"another desktop", true, true, {"KDE"}},
      {"a session that names no desktop", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(bin / "gnome-control-center");
    fs::remove_all(system_data / "applications");
    fs::create_directories(system_data / "applications");
    if (c.program) install_program();
    if (c.panels) {
      install_panel(system_data, "microphone", kGnomeOnly);
      install_panel(system_data, "sound", kGnomeOnly);
    }
    EXPECT_EQ(opened(session(c.desktops)), "");
  }
}

TEST_F(PrivacySettings, TheFirstEntryOnTheDataFoldersDecides) {
  install_program();
  install_panel(system_data, "microphone", kGnomeOnly);
  install_panel(system_data, "sound", kGnomeOnly);
  // The user's own entry hides the system's from GNOME.
  install_panel(user_data, "microphone", "NotShowIn=GNOME;\n");
  EXPECT_EQ(opened(session()), "sound");
  // An entry that names no desktops shows on every one.
  install_panel(user_data, "microphone", "");
  EXPECT_EQ(opened(session({"XFCE"})), "microphone");
}

} // namespace
} // namespace vorma::shell
