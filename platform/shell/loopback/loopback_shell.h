// The loopback backend of the application shell: no native windows; pages are
// served over HTTP and WebSocket on 127.0.0.1 (a random port) to a browser or
// a headless test driver, guarded by a per-run token and an Origin check.
//
//   auto shell = vorma::shell::make_loopback_shell(std::move(config));
//   if (!shell) return fail("Failed to start the shell: {}", shell.error().message);
#pragma once

#include <memory>

#include "platform/shell/shell.h"
#include "vorma-core/error.h"

namespace vorma::shell {

// Binds the server at once, so that a failure to listen is reported here;
// the page's address is logged when `run` starts.
Result<std::unique_ptr<Shell>> make_loopback_shell(ShellConfig config);

} // namespace vorma::shell
