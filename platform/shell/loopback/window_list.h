// What the loopback shell tells the main page of the program's other windows,
// so that a browser shows them over the main page as a desktop would: each
// window's page address, frame on the virtual screen, visibility and place in
// the stacking order.
//
//   std::string payload = window_list_payload(screen, windows);
//   hub.emit_payload_text(kWindowListEvent, payload, "main");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"

namespace vorma::shell {

// The event the main page hears the list by, and the one it emits to ask for
// the list again (once its listener is confirmed, so that a reload sees the
// windows already open).
inline constexpr std::string_view kWindowListEvent = "shell:windows";
inline constexpr std::string_view kWindowListRequest = "shell:windows-request";

struct ListedWindow {
  std::string label;
  // The page's address less the origin, with the run's token in its query.
  std::string page_address;
  Frame frame;
  bool visible = true;
  bool always_on_top = false;
  // Later raises are higher among windows of the same layer.
  std::uint64_t raised = 0;
  bool transparent = false;
  bool focusable = true;
};

// The payload, compact JSON: {"screen":{x,y,width,height},"windows":[...]}
// with the windows from the bottom of the stacking order to its top (the
// always-on-top ones above the rest). It carries the token: it goes only to
// the main window's pages and is never logged above debug.
std::string window_list_payload(const Frame& screen, std::vector<ListedWindow> windows);

} // namespace vorma::shell
