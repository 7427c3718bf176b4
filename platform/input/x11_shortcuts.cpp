// Global shortcuts over X11: a passive grab of the key on the root window.
//
// The facility keeps a connection of its own, so it works beside the window
// toolkit's connection and without one. Every Xlib call on it runs under one
// mutex; the event thread waits for the connection outside that mutex (poll
// on the socket and on a wake-up descriptor) and delivers the events it read
// after releasing it, so a handler may register or unregister shortcuts.
#include "platform/input/global_shortcuts.h"
#include "platform/input/x11_keysyms.h"
#include "platform/x11/error_trap.h"
#include "platform/x11/open_display.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

// Last: Xlib defines macros (Status, Bool, None) that clash with our names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace vorma::input {

namespace {

constexpr std::string_view kTarget = "vorma_platform::input";

// The modifier bit the key producing `sym` sets, or `fallback` when no
// modifier key produces it.
unsigned modifier_mask_of(Display* display, KeySym sym, unsigned fallback) {
  const KeyCode code = XKeysymToKeycode(display, sym);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr || code == 0) {
    if (map != nullptr) XFreeModifiermap(map);
    return fallback;
  }
  unsigned mask = 0;
  for (int mod = 0; mod < 8 && mask == 0; ++mod)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[mod * map->max_keypermod + k] == code) {
        mask = 1u << mod;
        break;
      }
  XFreeModifiermap(map);
  return mask != 0 ? mask : fallback;
}

struct Grab {
  Shortcut shortcut;
  KeyCode keycode = 0;
  unsigned modifiers = 0; // X modifier mask
  std::shared_ptr<const ShortcutHandler> handler;
  bool pressed = false;
};

struct Delivery {
  std::shared_ptr<const ShortcutHandler> handler;
  KeyState state;
};

class X11Shortcuts final : public GlobalShortcuts {
public:
  X11Shortcuts(Display* display, int wake_fd)
      : display_(display), root_(DefaultRootWindow(display)), wake_fd_(wake_fd) {
    alt_mask_ = modifier_mask_of(display, XK_Alt_L, Mod1Mask);
    super_mask_ = modifier_mask_of(display, XK_Super_L, Mod4Mask);
    num_lock_mask_ = modifier_mask_of(display, XK_Num_Lock, Mod2Mask);
    // A held key then sends presses without the release between them, which
    // the pressed flag of its grab turns into one press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    if (!supported)
      log::warn(kTarget, "The X server cannot report held keys; a held shortcut may repeat");
  }

  ~X11Shortcuts() override {
    stopping_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
    // Closing the connection ends its grabs. A lost one is left alone: Xlib
    // would end the process on it.
    if (!lost_) XCloseDisplay(display_);
    ::close(wake_fd_);
  }

  Status start() {
    auto thread = NamedThread::spawn("hotkey-events", [this] { run(); });
    if (!thread) return fail("Failed to start the hotkey event thread: {}", thread.error().message);
    thread_ = std::move(*thread);
    return {};
  }

  Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    std::lock_guard lock(mutex_);
    if (lost_) return fail("The connection to the X server was lost");
    const KeySym sym = keysym_for_key(shortcut.key);
    const KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (keycode == 0) return fail("No key of this keyboard types {}", shortcut.key);
    const unsigned modifiers = x_modifiers(shortcut.modifiers);
    for (const Grab& grab : grabs_)
      if (grab.shortcut == shortcut || (grab.keycode == keycode && grab.modifiers == modifiers))
        return fail("{} is already registered", shortcut.text());

    x11::ScopedErrorTrap trap(display_);
    // The grab must also hold with Caps Lock or Num Lock on, which the
    // server counts as modifiers.
    for (unsigned locks : lock_variants())
      XGrabKey(display_, keycode, modifiers | locks, root_, False, GrabModeAsync, GrabModeAsync);
    const int code = trap.error_code();
    if (code != 0) {
      const std::string why = trap.error().value_or("X protocol error");
      // Gives back the variants that were granted before the refusal.
      trap.clear();
      ungrab(keycode, modifiers);
      (void)trap.error_code();
      wake();
      if (code == BadAccess)
        return fail("{} is already registered by another program", shortcut.text());
      return fail("Failed to grab {}: {}", shortcut.text(), why);
    }
    grabs_.push_back(Grab{shortcut, keycode, modifiers,
                          std::make_shared<const ShortcutHandler>(std::move(handler))});
    // Syncing may have read events into Xlib's queue, which the event
    // thread's poll would not see.
    wake();
    return {};
  }

  Status unregister_shortcut(const Shortcut& shortcut) override {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(grabs_.begin(), grabs_.end(),
                           [&](const Grab& grab) { return grab.shortcut == shortcut; });
    if (it == grabs_.end()) return fail("{} is not registered", shortcut.text());
    // Once the grab is gone the key's release goes to the focused window:
    // the handler hears it now, so that a held key is never left pressed.
    if (it->pressed) pending_.push_back({it->handler, KeyState::Released});
    if (!lost_) {
      x11::ScopedErrorTrap trap(display_);
      ungrab(it->keycode, it->modifiers);
      (void)trap.error_code();
    }
    grabs_.erase(it);
    wake();
    return {};
  }

private:
  std::array<unsigned, 4> lock_variants() const {
    return {0, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
  }

  unsigned x_modifiers(std::uint8_t modifiers) const {
    unsigned mask = 0;
    if (modifiers & kShift) mask |= ShiftMask;
    if (modifiers & kControl) mask |= ControlMask;
    if (modifiers & kAlt) mask |= alt_mask_;
    if (modifiers & kSuper) mask |= super_mask_;
    return mask;
  }

  // Under the mutex.
  void ungrab(KeyCode keycode, unsigned modifiers) {
    for (unsigned locks : lock_variants())
      XUngrabKey(display_, keycode, modifiers | locks, root_);
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
  }

  void run() {
    const int x_fd = ConnectionNumber(display_);
    while (!stopping_.load()) {
      std::array<pollfd, 2> fds{pollfd{x_fd, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        log::error(kTarget, "Hotkey events stopped: poll failed ({})", errno);
        return;
      }
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(wake_fd_, &count, sizeof count);
      }
      if (stopping_.load()) return;
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // Xlib would end the process on its next read of a dead connection.
        std::vector<Delivery> releases;
        {
          std::lock_guard lock(mutex_);
          lost_ = true;
          releases = take_releases_of_held_keys();
        }
        log::warn(kTarget, "The connection to the X server was lost; global shortcuts stop");
        // No release can arrive any more for the keys held now.
        for (const Delivery& delivery : releases)
          if (*delivery.handler) (*delivery.handler)(delivery.state);
        return;
      }
      for (const Delivery& delivery : read_events())
        if (*delivery.handler) (*delivery.handler)(delivery.state);
    }
  }

  // Under the mutex: the releases owed so far, then one for every key held now.
  std::vector<Delivery> take_releases_of_held_keys() {
    std::vector<Delivery> out = std::exchange(pending_, {});
    for (Grab& grab : grabs_)
      if (std::exchange(grab.pressed, false)) out.push_back({grab.handler, KeyState::Released});
    return out;
  }

  std::vector<Delivery> read_events() {
    std::lock_guard lock(mutex_);
    // Releases owed by unregistered grabs come first: they happened before
    // anything read now.
    std::vector<Delivery> out = std::exchange(pending_, {});
    const unsigned relevant = ShiftMask | ControlMask | alt_mask_ | super_mask_;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        continue;
      }
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      // Another client's XSendEvent is not a key the user pressed.
      if (event.xkey.send_event) continue;
      const bool press = event.type == KeyPress;
      const unsigned held = event.xkey.state & relevant;
      for (Grab& grab : grabs_) {
        if (grab.keycode != event.xkey.keycode) continue;
        // A release belongs to the grab its press started, whatever is held now.
        if (press ? (grab.pressed || grab.modifiers != held) : !grab.pressed) continue;
        grab.pressed = press;
        out.push_back({grab.handler, press ? KeyState::Pressed : KeyState::Released});
        break;
      }
    }
    return out;
  }

  Display* const display_;
  const ::Window root_;
  const int wake_fd_;
  unsigned alt_mask_ = Mod1Mask;
  unsigned super_mask_ = Mod4Mask;
  unsigned num_lock_mask_ = Mod2Mask;

  std::mutex mutex_; // every Xlib call on display_, grabs_ and lost_
  std::vector<Grab> grabs_;
  std::vector<Delivery> pending_; // releases of unregistered held keys, not yet delivered
  bool lost_ = false;
  std::atomic<bool> stopping_{false};
  NamedThread thread_;
};

} // namespace

Result<std::shared_ptr<GlobalShortcuts>> connect_x11_shortcuts() {
  VORMA_ASSIGN_OR_RETURN(Display * display, x11::open_display());
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    XCloseDisplay(display);
    return fail("Failed to set up global shortcuts: eventfd failed ({})", errno);
  }
  auto shortcuts = std::make_shared<X11Shortcuts>(display, wake_fd);
  VORMA_TRY(shortcuts->start());
  return shortcuts;
}

} // namespace vorma::input
