// Xlib's default error handler ends the process. While a trap is alive on a
// thread, the errors the server reports for requests of its connection are
// recorded in the trap instead; errors of other connections (the window
// toolkit's) go on to the handler that was installed before. Every X11
// facility of the platform layer uses this one handler, so that handlers
// never chain into each other.
//
//   ScopedErrorTrap trap(display);
//   XGrabKey(display, ...);
//   if (trap.error_code() == BadAccess) ...   // syncs first
#pragma once

#include <optional>
#include <string>

struct _XDisplay; // Xlib's Display

namespace vorma::x11 {

class ScopedErrorTrap {
public:
  explicit ScopedErrorTrap(_XDisplay* display);
  ~ScopedErrorTrap();
  ScopedErrorTrap(const ScopedErrorTrap&) = delete;
  ScopedErrorTrap& operator=(const ScopedErrorTrap&) = delete;

  // The code of the first error the server reported for the requests sent so
  // far (0 for none); waits for the server to answer them all.
  int error_code();

  // The first error the server reported for the requests sent so far, as
  // the server's error text.
  std::optional<std::string> error();

  // Forgets the error recorded so far.
  void clear() { error_code_ = 0; }

private:
  // Records `code` in the innermost trap of `display` on this thread; false when none is alive.
  friend bool record_trapped_error(_XDisplay* display, int code);
  _XDisplay* display_;
  int error_code_ = 0;
  ScopedErrorTrap* outer_;
};

} // namespace vorma::x11
