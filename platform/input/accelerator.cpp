/*
 * Turns accelerator text into a Shortcut and back. The parser trims the text, splits it at each
 * "+", refuses empty parts, then lower-cases each part and tries it as a modifier first and as a
 * key second. Key names come from one table, and the table's own spelling is what ends up in the
 * Shortcut, so its text parses back to an equal value. Nothing here keeps state between calls.
 */
#include "platform/input/accelerator.h"

#include <array>
#include <optional>
#include <vector>

#include "vorma-core/ascii.h"

namespace vorma::input {

namespace {

// A name added here is accepted by the parser and listed by shortcut_key_names() at once. The
// tests also expect a keysym for each entry.
constexpr auto kKeyNames = std::to_array<std::string_view>({
    "A",         "B",         "C",           "D",
    "E",         "F",         "G",           "H",
    "I",         "J",         "K",           "L",
    "M",         "N",         "O",           "P",
    "Q",         "R",         "S",           "T",
    "U",         "V",         "W",           "X",
    "Y",         "Z",         "0",           "1",
    "2",         "3",         "4",           "5",
    "6",         "7",         "8",           "9",
    "Num0",      "Num1",      "Num2",        "Num3",
    "Num4",      "Num5",      "Num6",        "Num7",
    "Num8",      "Num9",      "F1",          "F2",
    "F3",        "F4",        "F5",          "F6",
    "F7",        "F8",        "F9",          "F10",
    "F11",       "F12",       "F13",         "F14",
    "F15",       "F16",       "F17",         "F18",
    "F19",       "F20",       "F21",         "F22",
    "F23",       "F24",       "Space",       "Enter",
    "Tab",       "Backspace", "Delete",      "Home",
    "End",       "PageUp",    "PageDown",    "Insert",
    "Up",        "Down",      "Left",        "Right",
    "Backquote", "Backslash", "BracketLeft", "BracketRight",
    "Comma",     "Equal",     "Minus",       "Period",
    "Quote",     "Semicolon", "Slash",       "NumAdd",
    "NumSub",    "NumMult",   "NumDiv",      "NumDec",
    "NumEq",     "Escape",
});

// Expects lower-cased text. No value means "try it as a key", not an error.
std::optional<std::uint8_t> modifier_named(std::string_view lower) {
  if (lower == "shift") return kShift;
  if (lower == "control" || lower == "ctrl" || lower == "commandorcontrol" ||
      lower == "cmdorctrl" || lower == "commandorctrl" || lower == "cmdorcontrol")
    return kControl;
  if (lower == "alt" || lower == "option") return kAlt;
  if (lower == "super" || lower == "meta" || lower == "command" || lower == "cmd") return kSuper;
  return std::nullopt;
}

// A lower-cased key-code spelling ("keyk", "digit7", "numpad7", "arrowup")
// in the settings screen's spelling ("k", "7", "num7", "up"); other text as it is.
std::string from_key_code(std::string_view lower) {
  // Gives an empty view both when the prefix is missing and when nothing follows it, so a bare
  // "key" falls through to the end and comes back unchanged.
  auto rest = [&](std::string_view prefix) {
    return lower.starts_with(prefix) ? lower.substr(prefix.size()) : std::string_view{};
  };
  if (auto key = rest("key"); key.size() == 1) return std::string(key);
  if (auto digit = rest("digit"); digit.size() == 1) return std::string(digit);
  // "numpad3" becomes "num3" and "numpadadd" becomes "numadd", which match Num3 and NumAdd.
  if (auto pad = rest("numpad"); !pad.empty()) return "num" + std::string(pad);
  if (auto arrow = rest("arrow"); !arrow.empty()) return std::string(arrow);
  return std::string(lower);
}

std::optional<std::string_view> key_named(const std::string& lower) {
  const std::string as_code = from_key_code(lower);
  for (std::string_view name : kKeyNames) {
    const std::string spelling = ascii_lower(name);
    // The returned view points at a literal in the table, so it outlives the local strings
    // compared here.
    if (spelling == lower || spelling == as_code) return name;
  }
  return std::nullopt;
}

} // namespace

std::string Shortcut::text() const {
  std::string out;
  // The order is fixed, whatever order was parsed: "Shift+Ctrl+K" comes out as "Control+Shift+K".
  if (modifiers & kSuper) out += "Super+";
  if (modifiers & kControl) out += "Control+";
  if (modifiers & kAlt) out += "Alt+";
  if (modifiers & kShift) out += "Shift+";
  return out + key;
}

Result<Shortcut> parse_accelerator(std::string_view accelerator) {
  const std::string_view whole = trim_ascii_space(accelerator);
  if (whole.empty()) return fail("The accelerator is empty");

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t plus = whole.find('+', start);
    // For "Ctrl+K" the first pass takes 4 characters from 0 and the second starts at 5 with no "+"
    // left. The count is then npos - 5, which substr cuts to the end of the text.
    parts.push_back(trim_ascii_space(whole.substr(start, plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  // Runs before the lookups, so "Control+K+" is reported for its empty part and not for a
  // misplaced key.
  for (std::string_view part : parts)
    if (part.empty()) return fail("Accelerator \"{}\" has an empty part", whole);

  Shortcut shortcut;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const std::string lower = ascii_lower(part);
    const bool last = i + 1 == parts.size();
    if (auto modifier = modifier_named(lower)) {
      if (last) return fail("Accelerator \"{}\" has no key after its modifiers", whole);
      shortcut.modifiers |= *modifier;
      continue;
    }
    auto key = key_named(lower);
    // Tested before the position, so "Foo+K" is reported as an unknown name.
    if (!key) return fail("Couldn't recognize \"{}\" as a key in accelerator \"{}\"", part, whole);
    if (!last) return fail("Accelerator \"{}\" names a key before its last part", whole);
    // Reached for the last part alone, so the key is set once, and a loop that runs to its end has
    // set it.
    shortcut.key = std::string(*key);
  }
  return shortcut;
}

std::span<const std::string_view> shortcut_key_names() { return kKeyNames; }

} // namespace vorma::input
