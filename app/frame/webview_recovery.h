// Reloads a window whose web content process died or hung, so that a blank or
// frozen window comes back by itself. Other process failures are only logged;
// the web-view runtime recovers from those on its own.
//
//   shell.add_webview_ready_hook(watch_webview_crashes);
#pragma once

#include <string_view>

#include "platform/shell/shell.h"

namespace vorma::app {

// Installs the failure handler on a newly created web view.
void watch_webview_crashes(shell::WebView& webview);

// What happens on one failure of window `label`; `reload` reloads its page.
Status on_web_content_process_failed(std::string_view label, shell::WebProcessFailure kind,
                                     const std::function<Status()>& reload);

} // namespace vorma::app
