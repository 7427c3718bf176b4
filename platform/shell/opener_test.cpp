#include "platform/shell/opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::shell {
namespace {

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method></interface></node>";

// A file manager on the session bus that notes what it was asked to show.
class FakeFileManager {
public:
  FakeFileManager() {
    std::promise<bool> owned;
    auto answer = owned.get_future();
    thread_ = std::thread([this, &owned] { serve(owned); });
    owns_name_ = answer.get();
  }
  ~FakeFileManager() {
    g_main_context_invoke(
        context_,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool owns_name() const { return owns_name_; }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

private:
  void serve(std::promise<bool>& owned) {
    g_main_context_push_thread_default(context_);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
    const GDBusInterfaceVTable vtable{&FakeFileManager::method_call, nullptr, nullptr, {}};
    const guint object = g_dbus_connection_register_object(
        bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this, nullptr, nullptr);
    // Not queued behind a real file manager: the test would not see its calls.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 result = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
    }
    owned.set_value(result == 1); // the primary owner
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(bus, object);
    GVariant* released = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", "org.freedesktop.FileManager1"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    if (released != nullptr) g_variant_unref(released);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    g_main_context_pop_thread_default(context_);
  }

  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& self = *static_cast<FakeFileManager*>(data);
    GVariantIter* uris = nullptr;
    const gchar* startup_id = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup_id);
    const gchar* uri = nullptr;
    {
      std::lock_guard lock(self.mutex_);
      while (g_variant_iter_loop(uris, "&s", &uri))
        self.shown_.emplace_back(uri);
    }
    g_variant_iter_free(uris);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
  bool owns_name_ = false;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST(DesktopOpener, RevealFileAsksTheFileManagerToShowTheFileSelected) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') VORMA_SKIP_MISSING("needs a D-Bus session");
  FakeFileManager manager;
  if (!manager.owns_name()) GTEST_SKIP() << "another file manager holds the bus name";
  vorma::testing::TempFolder dir;
  const auto file = dir.path() / "Stand up #1.md";
  std::ofstream(file) << "x";

  auto shown = desktop_opener()->reveal_file(file);
  ASSERT_TRUE(shown) << shown.error().message;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  EXPECT_EQ(manager.shown(), (std::vector<std::string>{uri}));
  g_free(uri);
}

// Sets an environment variable for one scope (unset for null), then puts
// back what was there.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (was_)
      ::setenv(name_, was_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

private:
  const char* name_;
  std::optional<std::string> was_;
};

TEST(DesktopOpener, HasADesktopOnlyWhereTheSessionHasADisplay) {
  struct Case {
    const char* x11;
    const char* wayland;
    bool desktop;
  };
  for (const Case& c : {Case{nullptr, nullptr, false}, Case{"", "", false},
                        Case{":0", nullptr, true}, Case{nullptr, "wayland-0", true}}) {
    ScopedEnv x11("DISPLAY", c.x11);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(desktop_opener()->has_desktop(), c.desktop)
        << "DISPLAY=" << (c.x11 ? c.x11 : "(unset)")
        << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)");
  }
}

// GNOME Settings stands in as a script that notes its arguments.
TEST(DesktopOpener, OpensTheSettingsProgramsMicrophonePageWhereItHasOne) {
  vorma::testing::TempFolder dir("vorma-opener-settings");
  const auto bin = dir.path() / "bin";
  const auto share = dir.path() / "share";
  const auto noted = dir.path() / "arguments";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(share / "applications");
  // Written whole, then renamed, so that the test never reads half a note.
  vorma::testing::write_file(bin / "gnome-control-center",
                             "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"" +
                                 noted.string() + "\"\n");
  std::filesystem::permissions(bin / "gnome-control-center", std::filesystem::perms::owner_all);
  vorma::testing::write_file(share / "applications" / "gnome-microphone-panel.desktop",
                             "[Desktop Entry]\nExec=gnome-control-center microphone\n"
                             "OnlyShowIn=GNOME;Unity;\n");
  const std::string path = bin.string() + ":/usr/bin:/bin";
  ScopedEnv path_env("PATH", path.c_str());
  ScopedEnv data_home("XDG_DATA_HOME", (dir.path() / "none").c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", share.c_str());

  {
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
    auto refused = desktop_opener()->open_privacy_settings();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "this desktop has no privacy settings page");
  }
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
  auto opened = desktop_opener()->open_privacy_settings();
  ASSERT_TRUE(opened) << opened.error().message;
  // The program runs on its own; its note appears once it has.
  for (int i = 0; i < 1000 && !std::filesystem::exists(noted); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(vorma::testing::read_file(noted), "microphone\n");
}

} // namespace
} // namespace vorma::shell
