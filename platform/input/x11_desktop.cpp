// The desktop over X11: the EWMH properties a window manager keeps on the
// root window, with the plain X answers where there is no window manager.
//
// The facility keeps a connection of its own; every call takes its mutex for
// its round trips, under an error trap, since any window may be destroyed by
// its owner between two requests.
#include "platform/input/desktop_windows.h"
#include "platform/x11/error_trap.h"
#include "platform/x11/open_display.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/input/internal/icon_select.h"
#include "platform/input/internal/key_chord.h"
// Last: Xlib's macros (Status, Bool, None) clash with our names.
#include "platform/input/internal/x11_props.h"

namespace vorma::input {

namespace {

using internal::Atoms;
using internal::read_cardinals;

// Caps on what is read of other programs' properties.
constexpr long kMaxListedWindows = 4096;
constexpr long kMaxSupportedAtoms = 1024;
constexpr long kMaxTypeAtoms = 32;
// The largest icon entry (1024 × 1024) and its two sizes, plus room for the
// smaller entries usually listed with it.
constexpr long kMaxIconCardinals = 2 * (1024 * 1024 + 2);

constexpr long kWithdrawnState = 0;
constexpr long kIconicState = 3;

class X11Desktop final : public DesktopWindows {
public:
  explicit X11Desktop(Display* display)
      : display_(display), root_(DefaultRootWindow(display)), atoms_(Atoms::intern(display)) {
    int event = 0, error = 0, major = 0, minor = 0;
    has_xtest_ = XTestQueryExtension(display, &event, &error, &major, &minor);
  }
  ~X11Desktop() override {
    // The server keeps a synthetic key down after its client has gone.
    release_stuck_keys();
    XCloseDisplay(display_);
  }

  std::optional<WindowId> foreground_window() override {
    std::lock_guard lock(mutex_);
    x11::ScopedErrorTrap trap(display_);
    if (auto active = read_cardinals(display_, root_, atoms_.net_active_window, XA_WINDOW, 1);
        active && !active->empty() && (*active)[0] != 0 && exists((*active)[0]))
      return (*active)[0];
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root_) return std::nullopt;
    const Window top = top_level_of(focus);
    if (top == 0) return std::nullopt;
    return top;
  }

  std::optional<std::uint32_t> window_pid(WindowId window) override {
    std::lock_guard lock(mutex_);
    x11::ScopedErrorTrap trap(display_);
    return internal::window_client_pid(display_, atoms_, window);
  }

  std::vector<TopLevelWindow> top_level_windows() override {
    std::lock_guard lock(mutex_);
    x11::ScopedErrorTrap trap(display_);
    std::vector<Window> order = stacking_front_to_back();
    std::vector<TopLevelWindow> out;
    out.reserve(order.size());
    for (Window window : order) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(display_, window, &attributes)) continue;
      TopLevelWindow entry;
      entry.id = window;
      entry.pid = internal::window_client_pid(display_, atoms_, window);
      entry.title = internal::window_title(display_, atoms_, window);
      const long state = wm_state(window);
      entry.iconic = state == kIconicState;
      const bool shown = attributes.map_state != IsUnmapped || entry.iconic;
      Window transient_for = 0;
      const bool transient = XGetTransientForHint(display_, window, &transient_for) != 0;
      entry.switchable = shown && !transient && !entry.title.empty() && normal_type(window) &&
                         !skips_taskbar(window);
      out.push_back(std::move(entry));
    }
    // A window destroyed meanwhile only fails its own requests.
    (void)trap.error_code();
    return out;
  }

  Status activate_window(WindowId window) override {
    std::lock_guard lock(mutex_);
    x11::ScopedErrorTrap trap(display_);
    if (wm_supports(atoms_.net_active_window)) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = atoms_.net_active_window;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2; // the request comes from a pager, as a user's click would
      event.xclient.data.l[1] = CurrentTime;
      event.xclient.data.l[2] = 0;
      XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
      // The server handles the map before the focus request, so the window
      // is viewable when it is asked to take the focus.
      XMapRaised(display_, window);
      XSetInputFocus(display_, window, RevertToParent, CurrentTime);
      // Nobody else keeps the active-window property then; it follows the
      // focus so that the foreground reads the window brought forward.
      const unsigned long value = window;
      XChangeProperty(display_, root_, atoms_.net_active_window, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&value), 1);
    }
    if (auto error = trap.error()) return fail("Failed to activate the window: {}", *error);
    return {};
  }

  std::optional<IconImage> window_icon(WindowId window, int size) override {
    std::optional<std::vector<unsigned long>> cardinals;
    {
      std::lock_guard lock(mutex_);
      x11::ScopedErrorTrap trap(display_);
      cardinals =
          read_cardinals(display_, window, atoms_.net_wm_icon, XA_CARDINAL, kMaxIconCardinals);
    }
    if (!cardinals) return std::nullopt;
    return internal::nearest_icon(*cardinals, size);
  }

  int send_paste_keystroke() override {
    std::lock_guard lock(mutex_);
    if (!has_xtest_) return 0;
    release_stuck_keys();
    const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display_, XK_v);
    if (control == 0 || v == 0) return 0;
    const unsigned chord[] = {control, v};
    const int sent = internal::send_key_chord(chord, [this](unsigned code, bool down) {
      const bool ok = XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime) != 0;
      if (down && ok) stuck_.push_back(code);
      if (!down && ok) std::erase(stuck_, code);
      return ok;
    });
    XFlush(display_);
    return sent;
  }

private:
  // Under the mutex: sends again the releases the server refused before.
  void release_stuck_keys() {
    if (stuck_.empty()) return;
    std::erase_if(stuck_, [this](unsigned code) {
      return XTestFakeKeyEvent(display_, code, False, CurrentTime) != 0;
    });
    XFlush(display_);
  }

  bool exists(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0;
  }

  // WM_STATE's state, or withdrawn when the window has none.
  long wm_state(Window window) {
    auto state = read_cardinals(display_, window, atoms_.wm_state, atoms_.wm_state, 2);
    if (!state || state->empty()) return kWithdrawnState;
    return static_cast<long>((*state)[0]);
  }

  // The first standard type it lists decides; a window that lists none is normal.
  bool normal_type(Window window) {
    auto types =
        read_cardinals(display_, window, atoms_.net_wm_window_type, XA_ATOM, kMaxTypeAtoms);
    if (!types) return true;
    for (unsigned long type : *types) {
      if (type == atoms_.net_wm_window_type_normal) return true;
      if (std::ranges::find(atoms_.window_types, type) != std::end(atoms_.window_types))
        return false;
    }
    return true;
  }

  bool skips_taskbar(Window window) {
    auto states = read_cardinals(display_, window, atoms_.net_wm_state, XA_ATOM, kMaxTypeAtoms);
    return states && std::ranges::find(*states, atoms_.net_wm_state_skip_taskbar) != states->end();
  }

  bool wm_supports(Atom feature) {
    auto supported =
        read_cardinals(display_, root_, atoms_.net_supported, XA_ATOM, kMaxSupportedAtoms);
    return supported && std::ranges::find(*supported, feature) != supported->end();
  }

  std::vector<Window> stacking_front_to_back() {
    std::vector<Window> order;
    if (auto listed = read_cardinals(display_, root_, atoms_.net_client_list_stacking, XA_WINDOW,
                                     kMaxListedWindows);
        listed && !listed->empty()) {
      order.assign(listed->begin(), listed->end());
    } else {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(display_, root_, &root, &parent, &children, &count) && children != nullptr) {
        order.assign(children, children + std::min<unsigned>(count, kMaxListedWindows));
        XFree(children);
      }
    }
    // Both lists run from the bottom of the stack to its top.
    std::ranges::reverse(order);
    return order;
  }

  // The root's child above `window`, or under a window manager's frame the
  // client window inside it (the one with WM_STATE).
  Window top_level_of(Window window) {
    for (int depth = 0; depth < 64; ++depth) {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
      if (children != nullptr) XFree(children);
      if (parent == root_ || parent == 0) break;
      window = parent;
    }
    if (has_wm_state(window)) return window;
    if (Window client = client_below(window, 4); client != 0) return client;
    return window;
  }

  bool has_wm_state(Window window) {
    auto state = read_cardinals(display_, window, atoms_.wm_state, atoms_.wm_state, 2);
    return state.has_value();
  }

  Window client_below(Window window, int depth) {
    if (depth == 0) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
    std::vector<Window> below(children, children + count);
    if (children != nullptr) XFree(children);
    for (Window child : below)
      if (has_wm_state(child)) return child;
    for (Window child : below)
      if (Window found = client_below(child, depth - 1); found != 0) return found;
    return 0;
  }

  Display* const display_;
  const Window root_;
  const Atoms atoms_;
  bool has_xtest_ = false;
  std::vector<unsigned> stuck_; // synthetic keys sent down and not yet up
  std::mutex mutex_;            // every Xlib call on display_, and stuck_
};

} // namespace

Result<std::shared_ptr<DesktopWindows>> connect_x11_desktop() {
  VORMA_ASSIGN_OR_RETURN(Display * display, x11::open_display());
  return std::make_shared<X11Desktop>(display);
}

} // namespace vorma::input
