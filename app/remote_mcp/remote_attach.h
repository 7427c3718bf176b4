// Joins the application state's remote-access service to the running
// application: status changes go to the windows as `remote-mcp:status`, the
// settings key `remoteAccess` follows whether remote access is in use, the
// link credential lives in the state's credential store, and remote sessions
// call this application's own bridge. Run once at start-up; the link starts
// at once when `remoteAccess` was true.
//
//   remote_mcp::attach_remote_mcp(app, state);
#pragma once

#include "app/frame/app_handle.h"

namespace vorma::app::remote_mcp {

void attach_remote_mcp(AppHandle& app, AppState& state);

// Sets `remoteAccess` to `in_use` through the settings' update path, only
// when it differs; a refused update is not reported.
void record_remote_access(AppHandle& app, bool in_use);

} // namespace vorma::app::remote_mcp
