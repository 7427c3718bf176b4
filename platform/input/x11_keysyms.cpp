#include "platform/input/x11_keysyms.h"

#include <array>
#include <utility>

#include <X11/X.h>
#include <X11/keysym.h>

namespace vorma::input {

namespace {

constexpr auto kNamed = std::to_array<std::pair<std::string_view, unsigned long>>({
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Prior},
    {"PageDown", XK_Next},
    {"Insert", XK_Insert},
    {"Up", XK_Up},
    {"Down", XK_Down},
    {"Left", XK_Left},
    {"Right", XK_Right},
    {"Backquote", XK_grave},
    {"Backslash", XK_backslash},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Comma", XK_comma},
    {"Equal", XK_equal},
    {"Minus", XK_minus},
    {"Period", XK_period},
    {"Quote", XK_apostrophe},
    {"Semicolon", XK_semicolon},
    {"Slash", XK_slash},
    {"NumAdd", XK_KP_Add},
    {"NumSub", XK_KP_Subtract},
    {"NumMult", XK_KP_Multiply},
    {"NumDiv", XK_KP_Divide},
    {"NumDec", XK_KP_Decimal},
    {"NumEq", XK_KP_Equal},
});

// The number of a name "<prefix><n>" with first <= n <= last; -1 otherwise.
int numbered(std::string_view key, std::string_view prefix, int first, int last) {
  if (!key.starts_with(prefix)) return -1;
  const std::string_view digits = key.substr(prefix.size());
  if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n >= first && n <= last ? n : -1;
}

} // namespace

unsigned long keysym_for_key(std::string_view key) {
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
    return XK_a + static_cast<unsigned long>(key[0] - 'A');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
    return XK_0 + static_cast<unsigned long>(key[0] - '0');
  if (const int n = numbered(key, "Num", 0, 9); n >= 0)
    return XK_KP_0 + static_cast<unsigned long>(n);
  if (const int n = numbered(key, "F", 1, 24); n >= 0)
    return XK_F1 + static_cast<unsigned long>(n - 1);
  for (const auto& [name, sym] : kNamed)
    if (name == key) return sym;
  return NoSymbol;
}

} // namespace vorma::input
