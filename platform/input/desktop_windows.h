// The desktop's top-level windows as dictation sees them: which window has
// the focus and whose process it is, the windows in stacking order, bringing
// one forward, reading a window's icon, and the synthetic Ctrl+V that pastes
// into the focused window. The X11 implementation reads the EWMH properties
// over its own connection to the display named by $DISPLAY.
//
//   auto desktop = vorma::input::connect_x11_desktop();
//   if (auto w = (*desktop)->foreground_window()) pid = (*desktop)->window_pid(*w);
//   int sent = (*desktop)->send_paste_keystroke();   // 4 when every key event went out
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::input {

// An X window id; 0 is never a window.
using WindowId = std::uint64_t;

struct TopLevelWindow {
  WindowId id = 0;
  // The owning process: its X-Resource client id, else `_NET_WM_PID`.
  std::optional<std::uint32_t> pid;
  // Mapped or iconic, no WM_TRANSIENT_FOR, a title, of the normal type and
  // not skip-taskbar: a window the user can switch to.
  bool switchable = false;
  bool iconic = false;
  std::string title;
  bool operator==(const TopLevelWindow&) const = default;
};

// An icon in 8-bit RGBA, row by row.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const IconImage&) const = default;
};

// Safe to call from any thread; every call does its own round trips.
class DesktopWindows {
public:
  virtual ~DesktopWindows() = default;

  // `_NET_ACTIVE_WINDOW`, else the top-level window that holds the input
  // focus; none when there is neither.
  virtual std::optional<WindowId> foreground_window() = 0;
  // The process that owns the window, as `TopLevelWindow::pid`.
  virtual std::optional<std::uint32_t> window_pid(WindowId window) = 0;
  // `_NET_CLIENT_LIST_STACKING` front to back, else the root's children
  // (front to back as well).
  virtual std::vector<TopLevelWindow> top_level_windows() = 0;
  // Restores an iconic window and asks for it to be activated: the
  // `_NET_ACTIVE_WINDOW` client message, else XMapRaised and XSetInputFocus.
  // Whether the window came forward is the caller's to check.
  virtual Status activate_window(WindowId window) = 0;
  // The `_NET_WM_ICON` entry nearest to `size` × `size`; none without one.
  virtual std::optional<IconImage> window_icon(WindowId window, int size) = 0;
  // Control_L down, v down, v up, Control_L up through XTest; how many of
  // the four events were sent.
  virtual int send_paste_keystroke() = 0;
};

// The X11 implementation over its own connection. Fails with "Failed to
// connect to the X server: ..." when there is no display.
Result<std::shared_ptr<DesktopWindows>> connect_x11_desktop();

// No desktop: no foreground window, no windows, activation and the paste
// refused ("The desktop is not available: <reason>").
std::shared_ptr<DesktopWindows> unavailable_desktop(std::string reason);

} // namespace vorma::input
