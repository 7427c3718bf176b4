// A plain X window that shows an image at a fixed place on the screen, for
// tests that grab the screen. It is override-redirect (no window manager
// moves it) and stays up until the object is destroyed.
//
//   auto window = X11ImageWindow::show(render_text_image({"Hello"}), 400, 300);
//   ASSERT_TRUE(window) << window.error().message;
//   auto shot = screens->grab(monitor_id);   // the image is on screen now
#pragma once

#include <memory>

#include "platform/screen/screen.h"

namespace vorma::screen::testing {

class X11ImageWindow {
public:
  // Opens its own connection to $DISPLAY, maps the window, paints the image
  // and returns once the server has drawn it.
  static Result<X11ImageWindow> show(const RgbaImage& image, int x, int y);

  X11ImageWindow(X11ImageWindow&&) noexcept;
  X11ImageWindow& operator=(X11ImageWindow&&) noexcept;
  ~X11ImageWindow();

private:
  struct Impl;
  explicit X11ImageWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace vorma::screen::testing
