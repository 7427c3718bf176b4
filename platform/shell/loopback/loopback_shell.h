// The loopback backend of the application shell: no native windows; pages are
// served over HTTP and WebSocket on 127.0.0.1 (a random port) to a browser or
// a headless test driver, guarded by a per-run token and an Origin check.
//
//   auto shell = vorma::shell::make_loopback_shell(std::move(config));
//   if (!shell) return fail("Failed to start the shell: {}", shell.error().message);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"
#include "vorma-core/error.h"

namespace vorma::shell {

// Binds the server at once, so that a failure to listen is reported here;
// the page's address is logged when `run` starts.
Result<std::unique_ptr<Shell>> make_loopback_shell(ShellConfig config);

// The loopback shell's tray is virtual: it keeps what it was given, and tests
// (or a driver of the shell) read it and choose its items through these two
// calls, which the Shell interface does not offer.
//
//   auto tray = loopback_tray_snapshot(*shell);  // the tray "main"
//   Status chosen = loopback_choose_tray_item(*shell, "quit");
struct LoopbackTraySnapshot {
  std::string id;
  std::string tooltip;
  std::vector<unsigned char> icon_png;
  std::vector<TrayMenuItem> menu;
};

// What the live tray `tray_id` shows now; nothing when there is no such tray
// or `shell` is not a loopback shell.
std::optional<LoopbackTraySnapshot> loopback_tray_snapshot(Shell& shell,
                                                           std::string_view tray_id = "main");

// Chooses a menu item as a user would: the tray's handler then runs on the UI
// thread with `item_id`, behind the tasks posted before. Fails, running
// nothing, when the tray has no enabled item of that id.
Status loopback_choose_tray_item(Shell& shell, std::string_view item_id,
                                 std::string_view tray_id = "main");

} // namespace vorma::shell
