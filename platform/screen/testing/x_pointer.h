// The X server's pointer driven through XTest for tests, as a user's hand
// would move it, and the top-level windows where the server has them (with
// no window manager, the windows the shell maps are the root's children).
//
//   auto pointer = XPointer::connect();
//   pointer->move_to(1400, 960);
//   pointer->press();
//   auto windows = pointer->mapped_windows();   // {x, y, width, height}
#pragma once

#include <memory>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::screen::testing {

struct XFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const XFrame&) const = default;
};

class XPointer {
public:
  // Its own connection to $DISPLAY; fails without one or without XTest.
  static Result<XPointer> connect();
  XPointer(XPointer&&) noexcept;
  XPointer& operator=(XPointer&&) noexcept;
  ~XPointer();

  // Each call reaches the server before it returns.
  void move_to(int x, int y);
  void press();   // the first button down
  void release(); // and up
  // The mapped children of the root window, bottom to top.
  std::vector<XFrame> mapped_windows();

private:
  struct Impl;
  explicit XPointer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace vorma::screen::testing
