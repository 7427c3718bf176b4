/*
 * Shows an RGBA image on the X screen in a window of its own for as long as the object lives.
 * show() connects, checks the screen's pixel layout, maps the window, waits until it is exposed,
 * and only then uploads the pixels. Impl owns the connection and the window from the moment they
 * exist, so early error returns and normal destruction clean up the same way. The image is painted
 * once, and later exposures are not answered.
 */
#include "platform/screen/testing/x11_window.h"

#include <bit>
#include <cstdlib>
#include <cstring>

// Last: Xlib's macros clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vorma::screen::testing {

struct X11ImageWindow::Impl {
  Display* display = nullptr;
  Window window = 0;
  // The window goes first because destroying it needs the open connection. A null display means
  // that opening failed and nothing is left to release.
  ~Impl() {
    if (display == nullptr) return;
    if (window != 0) XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
};

X11ImageWindow::X11ImageWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, not in the header, because unique_ptr needs the complete Impl to destroy it.
X11ImageWindow::X11ImageWindow(X11ImageWindow&&) noexcept = default;
X11ImageWindow& X11ImageWindow::operator=(X11ImageWindow&&) noexcept = default;
X11ImageWindow::~X11ImageWindow() = default;

Result<X11ImageWindow> X11ImageWindow::show(const RgbaImage& image, int x, int y) {
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(nullptr);
  if (impl->display == nullptr) return fail("Cannot open the X display");
  Display* d = impl->display;
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  // The words built below are 0xRRGGBB, so other masks or depths would show wrong colours.
  if (DefaultDepth(d, screen) != 24 || visual->red_mask != 0xff0000 ||
      visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
    return fail("The test window needs a 24-bit RGB screen");

  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(d, screen);
  // Selected at creation, before mapping; otherwise the Expose event could be missed and the wait
  // below would never end.
  attributes.event_mask = ExposureMask;
  impl->window = XCreateWindow(d, RootWindow(d, screen), x, y, image.width, image.height, 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  XMapRaised(d, impl->window);
  XEvent event;
  XWindowEvent(d, impl->window, ExposureMask, &event); // mapped and viewable

  // XPutImage takes the pixels in the server's layout: BGRX words here.
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  char* data = static_cast<char*>(std::malloc(count * 4)); // freed by XDestroyImage
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    // Alpha is dropped: {10, 20, 30, 255} becomes 0x0a141e.
    const std::uint32_t word = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    std::memcpy(data + i * 4, &word, 4);
  }
  XImage* ximage = XCreateImage(d, visual, 24, ZPixmap, 0, data, image.width, image.height, 32, 0);
  // The words were written in this machine's byte order, while XCreateImage assumes the server's.
  // Naming the real order lets Xlib swap the bytes when the two differ.
  ximage->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  GC gc = XCreateGC(d, impl->window, 0, nullptr);
  XPutImage(d, impl->window, gc, ximage, 0, 0, 0, 0, image.width, image.height);
  XFreeGC(d, gc);
  XDestroyImage(ximage);
  // Requests on different connections have no fixed order, so a grab made elsewhere could
  // otherwise run before the painting.
  XSync(d, False);
  return X11ImageWindow(std::move(impl));
}

} // namespace vorma::screen::testing
