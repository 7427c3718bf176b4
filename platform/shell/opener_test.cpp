#include "platform/shell/opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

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

} // namespace
} // namespace vorma::shell
