/*
 * Feeds synthetic pointer events to the X server through XTest and reads back the viewable
 * top-level windows. connect() hands out an object only once the display is open and XTest is
 * present, so the other methods use the display unchecked. Events act on the server's one pointer:
 * a press lands wherever the last move left it.
 */
#include "platform/screen/testing/x_pointer.h"

#include "platform/x11/open_display.h"

// Last: Xlib's macros clash with our names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vorma::screen::testing {

struct XPointer::Impl {
  Display* display = nullptr;
  ~Impl() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

XPointer::XPointer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from object has no Impl and may only be destroyed or assigned to, since the methods
// dereference impl_ without a check.
XPointer::XPointer(XPointer&&) noexcept = default;
XPointer& XPointer::operator=(XPointer&&) noexcept = default;
XPointer::~XPointer() = default;

Result<XPointer> XPointer::connect() {
  auto impl = std::make_unique<Impl>();
  VORMA_ASSIGN_OR_RETURN(impl->display, x11::open_display());
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // On failure the local impl closes the connection as it goes out of scope.
  if (!XTestQueryExtension(impl->display, &event_base, &error_base, &major, &minor))
    return fail("The X server has no XTest extension");
  return XPointer(std::move(impl));
}

void XPointer::move_to(int x, int y) {
  // Screen -1 means the one the pointer is on. The last argument is a delay in milliseconds, and
  // CurrentTime is 0, so the event is sent at once.
  XTestFakeMotionEvent(impl_->display, -1, x, y, CurrentTime);
  XSync(impl_->display, False);
}

// The button stays down on the server until release(), so moves in between act as a drag.
void XPointer::press() {
  XTestFakeButtonEvent(impl_->display, 1, True, CurrentTime);
  XSync(impl_->display, False);
}

void XPointer::release() {
  XTestFakeButtonEvent(impl_->display, 1, False, CurrentTime);
  XSync(impl_->display, False);
}

std::vector<XFrame> XPointer::mapped_windows() {
  std::vector<XFrame> frames;
  Display* d = impl_->display;
  ::Window root = DefaultRootWindow(d);
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return frames;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable) continue;
    // The position is relative to the parent, here the root, so it is already in screen
    // coordinates. Width and height leave out the window's border.
    frames.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
  }
  // Xlib allocates the child list, and leaves it null when the root has no children.
  if (children != nullptr) XFree(children);
  return frames;
}

} // namespace vorma::screen::testing
