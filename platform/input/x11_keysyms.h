// The X key symbol a shortcut's key name stands for: the symbol the key types
// without modifiers in the current keyboard layout ("K" -> XK_k, "Num7" ->
// XK_KP_7, "Comma" -> XK_comma).
//
//   unsigned long sym = keysym_for_key("PageUp");   // XK_Prior
#pragma once

#include <string_view>

namespace vorma::input {

// The symbol for a canonical key name of accelerator.h; 0 (NoSymbol) for any other text.
unsigned long keysym_for_key(std::string_view key);

} // namespace vorma::input
