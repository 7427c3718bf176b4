#include "platform/x11/error_trap.h"

#include <atomic>

// Last: Xlib defines macros (Status, Bool, None) that clash with our names.
#include <X11/Xlib.h>

namespace vorma::x11 {

namespace {
thread_local ScopedErrorTrap* active_trap = nullptr;
std::atomic<XErrorHandler> previous_handler{nullptr};
} // namespace

bool record_trapped_error(Display* display, int code) {
  for (ScopedErrorTrap* trap = active_trap; trap != nullptr; trap = trap->outer_) {
    if (trap->display_ != display) continue;
    if (trap->error_code_ == 0) trap->error_code_ = code;
    return true;
  }
  return false;
}

namespace {
int on_trapped_x_error(Display* display, XErrorEvent* event) {
  if (record_trapped_error(display, event->error_code)) return 0;
  const XErrorHandler previous = previous_handler.load();
  return previous != nullptr ? previous(display, event) : 0;
}
} // namespace

// Installs the handler again on every trap: a toolkit that sets its own
// handler later would otherwise leave our connections with its handler.
ScopedErrorTrap::ScopedErrorTrap(Display* display) : display_(display), outer_(active_trap) {
  const XErrorHandler old = XSetErrorHandler(on_trapped_x_error);
  if (old != on_trapped_x_error) previous_handler.store(old);
  active_trap = this;
}

ScopedErrorTrap::~ScopedErrorTrap() { active_trap = outer_; }

int ScopedErrorTrap::error_code() {
  XSync(display_, False);
  return error_code_;
}

std::optional<std::string> ScopedErrorTrap::error() {
  if (error_code() == 0) return std::nullopt;
  char text[256] = {};
  XGetErrorText(display_, error_code_, text, sizeof text);
  return std::string(text);
}

} // namespace vorma::x11
