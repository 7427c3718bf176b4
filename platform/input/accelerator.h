// Keyboard shortcuts as the settings store them: modifier names and one key
// joined by "+", the way the settings screen writes them ("Control+Shift+K",
// "CommandOrControl+F5", "Alt+Num1"). Parsing turns the text into a Shortcut;
// names are matched without regard to case.
//
//   auto shortcut = vorma::input::parse_accelerator("Control+Shift+K");
//   if (shortcut) shortcut->text();   // "Control+Shift+K"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::input {

// Modifier bits of a shortcut.
enum Modifier : std::uint8_t {
  kShift = 1,
  kControl = 2,
  kAlt = 4,
  kSuper = 8, // the Windows / Command key
};

struct Shortcut {
  std::uint8_t modifiers = 0;
  // The key's name in the settings screen's spelling: "K", "7", "Num7",
  // "F5", "Space", "Up", "BracketLeft", ...
  std::string key;

  bool operator==(const Shortcut&) const = default;
  // The shortcut in one spelling: "Super+Control+Alt+Shift+<key>", each
  // modifier only when held.
  std::string text() const;
};

// Modifier names: "Shift"; "Control" or "Ctrl"; "Alt" or "Option"; "Super",
// "Meta", "Command" or "Cmd"; "CommandOrControl" or "CmdOrCtrl", which are
// Control here. The key comes last. Key names are those the settings screen
// writes (letters, digits, Num0-Num9, F1-F24, Space, Enter, Tab, Backspace,
// Delete, Home, End, PageUp, PageDown, Insert, Up, Down, Left, Right, the
// punctuation keys by their key-code names such as "Comma" and "Slash", and
// NumAdd, NumSub, NumMult, NumDiv, NumDec, NumEq), also in the key-code
// spellings "KeyK", "Digit7", "Numpad7" and "ArrowUp".
// Errors name the accelerator and what is wrong with it.
Result<Shortcut> parse_accelerator(std::string_view accelerator);

// Every key name a Shortcut can carry, in its canonical spelling.
std::span<const std::string_view> shortcut_key_names();

} // namespace vorma::input
