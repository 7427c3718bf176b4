#include "app/frame/context.h"

#include <algorithm>
#include <vector>

#include <fmt/core.h>

namespace vorma::app {

namespace {

// The six kinds of window the application opens.
constexpr std::string_view kEveryWindow[] = {"main",      "agent",          "agent-ear",
                                             "dictation", "notification-*", "screenshot-overlay-*"};
constexpr std::string_view kMainWindow[] = {"main"};
constexpr std::string_view kOverlayWindows[] = {"screenshot-overlay-*"};

// Read-only queries of the caller's own window, and toggling its maximised state.
constexpr std::string_view kDefaultOps[] = {"window_frame", "window_state", "toggle_maximize"};
// The main window is undecorated: its page draws the title bar and its
// controls (drag, minimise, maximise, close), and it restores its own frame.
constexpr std::string_view kMainOps[] = {"start_dragging", "set_min_size", "set_window_frame",
                                         "show",           "minimize",     "close"};
// A region-picker overlay takes the keyboard and closes itself when done.
constexpr std::string_view kOverlayOps[] = {"set_focus", "close"};

constexpr ShellGrant kGrants[] = {
    {kEveryWindow, kDefaultOps},
    {kMainWindow, kMainOps},
    {kOverlayWindows, kOverlayOps},
};

// "name" matches itself; "prefix-*" matches the prefix followed by at least one character.
bool label_matches(std::string_view pattern, std::string_view label) {
  if (pattern.ends_with('*')) {
    pattern.remove_suffix(1);
    return label.size() > pattern.size() && label.starts_with(pattern);
  }
  return label == pattern;
}

std::string join_present(std::initializer_list<std::string_view> sources) {
  std::vector<std::string_view> kept;
  for (auto source : sources)
    if (!source.empty() && std::find(kept.begin(), kept.end(), source) == kept.end())
      kept.push_back(source);
  std::string out;
  for (auto source : kept) {
    if (!out.empty()) out += ' ';
    out += source;
  }
  return out;
}

} // namespace

std::string content_security_policy(const shell::ShellOrigins& origins) {
  // Media files (the asset protocol) come from the backend's media origin;
  // the channel connects through its own address, and in the backend that
  // carries it without one (gtk's script message handler) through the page's
  // own scheme. object-src, base-uri and frame-ancestors only narrow what the
  // defaults allow; frames come from default-src 'self', which is where the
  // loopback main page shows the other windows from.
  const std::string media = join_present({"'self'", "data:", origins.media});
  const std::string connect = join_present({origins.ipc, origins.page});
  return fmt::format("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                     "img-src {}; font-src 'self'; connect-src {}; media-src 'self'; "
                     "object-src 'none'; base-uri 'self'; frame-ancestors {}",
                     media, connect.empty() ? "'none'" : connect,
                     origins.frame_ancestors.empty() ? "'none'" : origins.frame_ancestors);
}

std::span<const ShellGrant> shell_grants() { return kGrants; }

bool shell_op_granted(std::string_view label, std::string_view op) {
  for (const auto& grant : kGrants) {
    bool window_named = false;
    for (auto pattern : grant.windows)
      window_named = window_named || label_matches(pattern, label);
    if (!window_named) continue;
    for (auto granted : grant.ops)
      if (granted == op) return true;
  }
  return false;
}

shell::ShellConfig generate_context(const shell::AssetTable* assets) {
  shell::ShellConfig config;
  config.assets = assets;
  config.content_security_policy = content_security_policy;
  config.app_identifier = kAppIdentifier;
  config.allow_shell_op = shell_op_granted;
  return config;
}

} // namespace vorma::app
