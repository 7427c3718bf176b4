// The application context the shell is built from: the embedded front end,
// its content security policy and which shell operations each window may use.
//
//   shell::ShellConfig config = generate_context(shell::embedded_assets());
#pragma once

#include <string>

#include "platform/shell/shell.h"

namespace vorma::app {

inline constexpr const char* kAppIdentifier = "app.vorma.desktop";

// The page's content security policy for a backend's origins.
std::string content_security_policy(const shell::ShellOrigins& origins);

shell::ShellConfig generate_context(const shell::AssetTable* assets);

} // namespace vorma::app
