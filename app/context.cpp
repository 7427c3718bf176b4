/*
 * Fills the configuration the shell is built from; the policy is handed over as a function, so its
 * text is made from the origins passed in at the call.
 */
#include "app/context.h"

#include <array>

#include <fmt/core.h>

namespace vorma::app {

namespace {
// Window operations a page may ask for its own window.
constexpr std::array<std::string_view, 5> kWindowOps = {
    "start_dragging", "set_min_size", "window_frame", "set_window_frame", "window_state"};
} // namespace

std::string content_security_policy(const shell::ShellOrigins& origins) {
  // The leading space belongs to the optional part, so with no ipc origin the directive ends
  // cleanly as "connect-src 'self';".
  const std::string ipc = origins.ipc.empty() ? "" : " " + origins.ipc;
  return fmt::format(
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: {media}; media-src 'self' blob: {media}; "
      "font-src 'self' data:; connect-src 'self'{ipc}; object-src 'none'; base-uri 'self'; "
      "frame-ancestors 'none'",
      fmt::arg("media", origins.media), fmt::arg("ipc", ipc));
}

shell::ShellConfig generate_context(const shell::AssetTable* assets) {
  shell::ShellConfig config;
  config.assets = assets;
  config.content_security_policy = content_security_policy;
  config.app_identifier = kAppIdentifier;
  // The first argument is ignored: the list alone decides, and an operation not on it is refused.
  config.allow_shell_op = [](std::string_view, std::string_view op) {
    for (auto allowed : kWindowOps)
      if (op == allowed) return true;
    return false;
  };
  return config;
}

} // namespace vorma::app
