#include "platform/shell/opener.h"

#include <gio/gio.h>

#include <string>
#include <utility>

namespace vorma::shell {
namespace {

class DesktopOpener final : public Opener {
public:
  Status reveal_folder(const std::filesystem::path& folder) override {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (uri == nullptr) return failure(error);
    const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!launched) return failure(error);
    return {};
  }

  Status open_url(const std::string& url) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return failure(error);
    return {};
  }

private:
  static Status failure(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return fail(std::move(message));
  }
};

} // namespace

std::shared_ptr<Opener> desktop_opener() { return std::make_shared<DesktopOpener>(); }

} // namespace vorma::shell
