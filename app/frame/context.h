// The application context the shell is built from: the embedded front end,
// its content security policy and which of the shell's own operations each
// window may use.
//
//   shell::ShellConfig config = generate_context(shell::embedded_assets());
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/shell/shell.h"

namespace vorma::app {

inline constexpr const char* kAppIdentifier = "app.vorma.desktop";

// The base content security policy of every page for a backend's origins. The
// shell adds the front end's script hash sources (and a page's style nonce)
// to it when it serves a page.
std::string content_security_policy(const shell::ShellOrigins& origins);

// One row of the grants: windows by label pattern ("main", or a prefix ending
// in "*" such as "notification-*") and the `shell` operations they may call.
struct ShellGrant {
  std::span<const std::string_view> windows;
  std::span<const std::string_view> ops;
};

// Every grant row; operations no row names are callable by no page.
std::span<const ShellGrant> shell_grants();

// Whether the window labelled `label` may call the shell operation `op`. A
// label outside every pattern may call none (application commands are not
// shell operations and need no grant).
bool shell_op_granted(std::string_view label, std::string_view op);

shell::ShellConfig generate_context(const shell::AssetTable* assets);

} // namespace vorma::app
