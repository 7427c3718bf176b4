// Reading window properties that other programs set. Every read takes the
// length the server reports, never a length written inside the data, and is
// capped, so a property made long or malformed by its owner cannot make us
// read past it or allocate without bound.
//
//   auto pid = read_cardinals(display, window, atoms.net_wm_pid, XA_CARDINAL, 1);
//   std::string title = window_title(display, atoms, window);
//
// Include after the headers of our own names: Xlib's macros clash with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#undef Status

namespace vorma::input::internal {

// The atoms the desktop and the clipboard use, interned in one round trip.
struct Atoms {
  Atom clipboard, targets, timestamp, multiple, incr, atom_pair, utf8_string, text, plain_text,
      html, password_hint, restored_marker, text_property, net_supported, net_active_window,
      net_client_list_stacking, net_wm_pid, net_wm_name, net_wm_icon, net_wm_window_type,
      net_wm_window_type_normal, net_wm_state, net_wm_state_skip_taskbar, wm_state,
      window_types[13];
  static Atoms intern(Display* display);
};

// The items of a format-32 property of `type` (any type when AnyPropertyType),
// at most `max_items`; none when the property is absent or of another type or
// format.
std::optional<std::vector<unsigned long>> read_cardinals(Display* display, Window window,
                                                         Atom property, Atom type, long max_items);

// The bytes of a format-8 property, at most `max_bytes`, with its type.
struct ByteProperty {
  Atom type = 0;
  std::string bytes;
};
std::optional<ByteProperty> read_bytes(Display* display, Window window, Atom property,
                                       long max_bytes);

// `_NET_WM_NAME`, else `WM_NAME`, as UTF-8; empty when the window has neither.
std::string window_title(Display* display, const Atoms& atoms, Window window);

// The process of the client that made `window`: the X-Resource extension's
// client id, else `_NET_WM_PID`.
std::optional<std::uint32_t> window_client_pid(Display* display, const Atoms& atoms, Window window);

// Latin-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view latin1);
// UTF-8 as Latin-1, each character outside it as '?'.
std::string utf8_to_latin1(std::string_view utf8);

} // namespace vorma::input::internal
