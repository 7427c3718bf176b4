// System-wide keyboard shortcuts: a shortcut registered here reaches its
// handler on every press and release, whichever program has the keyboard
// focus. The X11 implementation grabs the key on the root window of the
// display named by $DISPLAY; where there is no desktop keyboard to grab, an
// unavailable facility refuses every registration with its reason.
//
//   auto shortcuts = vorma::input::connect_x11_shortcuts();
//   auto k = vorma::input::parse_accelerator("Control+Shift+K");
//   (*shortcuts)->register_shortcut(*k, [](KeyState s) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/input/accelerator.h"
#include "vorma-core/error.h"

namespace vorma::input {

enum class KeyState : std::uint8_t { Pressed, Released };

// Called on the facility's event thread. A key held down calls it once with
// Pressed and once with Released, without the keyboard's auto-repeat. Every
// Pressed gets its Released: a shortcut unregistered (or a connection lost)
// while its key is held hears the Released then, as the real one can no
// longer reach it. A grab taken again while the key is still down starts
// released: the server hands that key's release to the focused window.
using ShortcutHandler = std::function<void(KeyState)>;

// Safe to call from any thread.
class GlobalShortcuts {
public:
  virtual ~GlobalShortcuts() = default;

  // Takes the shortcut for this program and binds it to `handler`. Errors:
  // "<shortcut> is already registered" when this facility holds it already,
  // "<shortcut> is already registered by another program" when the system
  // refuses it for that reason, "No key of this keyboard types <key>", and
  // the unavailable facility's "Global shortcuts are not available: <why>".
  virtual Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) = 0;

  // Gives the shortcut back; its handler is not called afterwards. Fails
  // with "<shortcut> is not registered" for one this facility does not hold.
  virtual Status unregister_shortcut(const Shortcut& shortcut) = 0;
};

// The X11 facility over its own connection to the server named by $DISPLAY,
// with the thread "hotkey-events" that delivers the key events. Fails with
// "Failed to connect to the X server: ..." when there is no display.
Result<std::shared_ptr<GlobalShortcuts>> connect_x11_shortcuts();

// A facility that refuses every registration with
// "Global shortcuts are not available: <reason>".
std::shared_ptr<GlobalShortcuts> unavailable_shortcuts(std::string reason);

} // namespace vorma::input
