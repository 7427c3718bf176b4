#include "platform/shell/opener.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "platform/shell/privacy_settings.h"

namespace vorma::shell {
namespace {

// The file manager may be started on demand by the bus; give it time to come up.
constexpr int kShowItemsTimeoutMs = 10'000;

class DesktopOpener final : public Opener {
public:
  Status reveal_folder(const std::filesystem::path& folder) override {
    return launch_default_for(folder);
  }

  Status reveal_file(const std::filesystem::path& file) override {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolute(file).c_str(), nullptr, &error);
    if (uri == nullptr) return failure(error);
    const bool shown = show_items(uri);
    g_free(uri);
    if (shown) return {};
    // No file manager answers on the bus: its folder is the next best thing.
    return reveal_folder(absolute(file).parent_path());
  }

  Status open_file(const std::filesystem::path& file) override { return launch_default_for(file); }

  Status open_url(const std::string& url) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return failure(error);
    return {};
  }

  Status open_privacy_settings() override {
    const auto command = privacy_settings_command(desktop_session_from_environment());
    if (!command) return fail(std::string(kNoPrivacySettings));
    VORMA_TRY(process::spawn_detached(*command));
    return {};
  }

  bool has_desktop() const override { return has_env("DISPLAY") || has_env("WAYLAND_DISPLAY"); }

private:
  static bool has_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  }

  static std::filesystem::path absolute(const std::filesystem::path& path) {
    std::error_code ec;
    auto made = std::filesystem::absolute(path, ec);
    return ec ? path : made;
  }

  static Status launch_default_for(const std::filesystem::path& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolute(path).c_str(), nullptr, &error);
    if (uri == nullptr) return failure(error);
    const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!launched) return failure(error);
    return {};
  }

  // org.freedesktop.FileManager1.ShowItems on the session bus; false when no
  // file manager took the call.
  static bool show_items(const char* uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      g_clear_error(&error);
      return false;
    }
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
      g_clear_error(&error);
      return false;
    }
    g_variant_unref(reply);
    return true;
  }

  static Status failure(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return fail(std::move(message));
  }
};

} // namespace

std::shared_ptr<Opener> desktop_opener() { return std::make_shared<DesktopOpener>(); }

} // namespace vorma::shell
