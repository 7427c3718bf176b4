// What the X server says of the gtk shell's windows, for tests that check the
// native side: a window's X id by its title, on a connection of the test's
// own. Include it last: Xlib's macros (Status, Bool, None) clash with other names.
//
//   XConnection x;
//   ::Window ear = x11_window_titled(*shell, "ear-test");
//   sync_shell_display(*shell);
//   EXPECT_EQ(x.map_state(ear), IsViewable);
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/shell/shell.h"

// Last of all.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vorma::shell::testing {

// The X id of the shell's toplevel of that title, 0 when there is none or it
// has no native window yet. Called off the UI thread.
inline ::Window x11_window_titled(Shell& shell, std::string title) {
  auto found = std::make_shared<std::promise<::Window>>();
  auto answer = found->get_future();
  auto posted = shell.post_ui_task([found, title] {
    ::Window id = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
      const char* its = gtk_window_get_title(GTK_WINDOW(item->data));
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(item->data));
      if (its != nullptr && std::string_view(its) == title && native != nullptr)
        id = gdk_x11_window_get_xid(native);
    }
    g_list_free(toplevels);
    found->set_value(id);
  });
  return posted ? answer.get() : 0;
}

// Waits until the shell's own connection has sent its requests and the server
// has answered them, so that the test's connection sees their effect.
inline void sync_shell_display(Shell& shell) {
  auto done = std::make_shared<std::promise<void>>();
  auto answer = done->get_future();
  auto posted = shell.post_ui_task([done] {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    done->set_value();
  });
  if (posted) answer.get();
}

// Whether `holds` comes true within a few seconds, looking every 10 ms: for
// what GTK applies on a later turn of its loop (moves and sizes of a shown window).
template <class Holds> bool eventually(Holds holds) {
  for (int tries = 0; tries < 500; ++tries) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return holds();
}

// A connection of the test's own to the server named by $DISPLAY.
class XConnection {
public:
  XConnection() : display_(XOpenDisplay(nullptr)) {}
  ~XConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  Display* display() const { return display_; }

  // IsUnmapped, IsUnviewable or IsViewable.
  int map_state(::Window window) {
    XSync(display_, False);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return -1;
    return attributes.map_state;
  }

  // The children of the root window, bottom first.
  std::vector<::Window> stacking_order() {
    XSync(display_, False);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> order;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0) {
      order.assign(children, children + count);
      XFree(children);
    }
    return order;
  }

  // The atoms of a window's list property of type ATOM, by name.
  std::vector<std::string> atom_names(::Window window, const char* property) {
    std::vector<std::string> names;
    for (unsigned long value : cardinals(window, property, XA_ATOM)) {
      char* name = XGetAtomName(display_, static_cast<Atom>(value));
      if (name != nullptr) {
        names.emplace_back(name);
        XFree(name);
      }
    }
    return names;
  }

  // A window's 32-bit list property of `type` (its own atom for a named type).
  std::vector<unsigned long> cardinals(::Window window, const char* property, Atom type) {
    XSync(display_, False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 64, False,
                           type, &actual, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
      }
      XFree(data);
    }
    return values;
  }

  // Whether the window tells a window manager it takes the keyboard focus
  // (WM_HINTS input); true when it says nothing.
  bool accepts_input(::Window window) {
    XSync(display_, False);
    XWMHints* hints = XGetWMHints(display_, window);
    if (hints == nullptr) return true;
    const bool input = (hints->flags & InputHint) == 0 || hints->input != False;
    XFree(hints);
    return input;
  }

private:
  Display* display_;
};

} // namespace vorma::shell::testing
