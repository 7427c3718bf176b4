#include "app/frame/webview_recovery.h"

#include <string>

#include "vorma-core/log.h"

namespace vorma::app {

namespace {
constexpr std::string_view kTarget = "vorma_app::webview_recovery";
}

Status on_web_content_process_failed(std::string_view label, shell::WebProcessFailure kind,
                                     const std::function<Status()>& reload) {
  if (kind == shell::WebProcessFailure::RenderExited ||
      kind == shell::WebProcessFailure::RenderUnresponsive) {
    log::warn(kTarget, "Window {}: web content process ended, reloading", label);
    return reload ? reload() : Status{};
  }
  log::warn(kTarget, "Window {}: a WebKitGTK process failed (kind {})", label,
            static_cast<int>(kind));
  return {};
}

void watch_webview_crashes(shell::WebView& webview) {
  const std::string label = webview.label();
  shell::WebView* view = &webview;
  auto watched = webview.watch_process_failures([label, view](shell::WebProcessFailure kind) {
    return on_web_content_process_failed(label, kind, [view] { return view->reload(); });
  });
  if (!watched)
    log::error(kTarget, "Could not watch a window for web content crashes: {}",
               watched.error().message);
}

} // namespace vorma::app
