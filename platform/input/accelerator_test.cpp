/*
 * Tests the accelerator parser in both directions, along with the key table behind it. A table of
 * inputs pins the resulting text or a fragment of the error, a loop over the key names checks that
 * text() and the parser undo each other, and a last test holds the same names against the X11
 * keysym lookup. Both loops read shortcut_key_names(), so a new key is covered without a change
 * here.
 */
#include "platform/input/accelerator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/input/x11_keysyms.h"

namespace vorma::input {
namespace {

struct ParseCase {
  const char* accelerator;
  // The parsed shortcut's text, or nothing for an error containing `error`.
  std::optional<std::string> text;
  // A failing case needs its own fragment: find() reports the empty default at position 0 of
  // whatever message it gets.
  const char* error = "";
};

// Holds no state; each ParseCase runs as a test of its own.
class AcceleratorParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AcceleratorParse, ReadsTheSettingsScreensSpelling) {
  const ParseCase& c = GetParam();
  auto parsed = parse_accelerator(c.accelerator);
  if (c.text) {
    // ASSERT leaves the test body here, before the next line would read a value that a failed
    // parse does not have.
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->text(), *c.text);
  } else {
    ASSERT_FALSE(parsed) << parsed->text();
    EXPECT_NE(parsed.error().message.find(c.error), std::string::npos) << parsed.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceleratorParse,
    ::testing::Values(
        // What the settings screen writes: Command, Control, Alt, Shift, key.
        ParseCase{"Control+Shift+K", "Control+Shift+K"},
        ParseCase{"Command+Control+Alt+Shift+F24", "Super+Control+Alt+Shift+F24"},
        ParseCase{"Alt+Num7", "Alt+Num7"}, ParseCase{"Control+7", "Control+7"},
        ParseCase{"Shift+BracketLeft", "Shift+BracketLeft"},
        ParseCase{"Control+NumMult", "Control+NumMult"}, ParseCase{"Super+Up", "Super+Up"},
        ParseCase{"F5", "F5"},
        // The spellings other writers use, in any case and with spaces.
        ParseCase{"CommandOrControl+K", "Control+K"}, ParseCase{"CmdOrCtrl+k", "Control+K"},
        ParseCase{"ctrl + shift + space", "Control+Shift+Space"},
        ParseCase{"Meta+Option+KeyQ", "Super+Alt+Q"}, ParseCase{"Control+Digit3", "Control+3"},
        ParseCase{"Control+Numpad3", "Control+Num3"},
        ParseCase{"Control+ArrowLeft", "Control+Left"},
        // A modifier named twice is held once.
        ParseCase{"Control+Ctrl+K", "Control+K"},
        // Errors.
        ParseCase{"", std::nullopt, "empty"}, ParseCase{"   ", std::nullopt, "empty"},
        ParseCase{"Control+Shift", std::nullopt, "has no key"},
        ParseCase{"Control++K", std::nullopt, "empty part"},
        ParseCase{"Control+K+", std::nullopt, "empty part"},
        ParseCase{"K+Control", std::nullopt, "before its last part"},
        ParseCase{"Control+K+J", std::nullopt, "before its last part"},
        ParseCase{"Control+Foo", std::nullopt, "Couldn't recognize \"Foo\""},
        ParseCase{"Fn", std::nullopt, "Couldn't recognize \"Fn\""},
        ParseCase{"Control+F25", std::nullopt, "F25"},
        ParseCase{"Control+Key", std::nullopt, "Key"},
        ParseCase{"Hyper+K", std::nullopt, "Hyper"}));

TEST(AcceleratorText, ParsesBackToTheSameShortcut) {
  for (std::string_view key : shortcut_key_names()) {
    // The bits are 2 | 4 = 6, so "K" is written as "Control+Alt+K". The comparison below covers
    // the modifiers as well as the key.
    const Shortcut shortcut{kControl | kAlt, std::string(key)};
    auto again = parse_accelerator(shortcut.text());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, shortcut);
  }
}

// Here 0 stands for "no symbol". EXPECT lets the loop go on, so one run lists each key that lacks
// one.
TEST(X11Keysyms, EveryKeyNameHasASymbolAndNoOtherTextHasOne) {
  for (std::string_view key : shortcut_key_names())
    EXPECT_NE(keysym_for_key(key), 0u) << key;
  // "a" and "KeyK" are spellings the parser accepts, but the lookup takes just the table's own.
  // "F0", "F25" and "Num10" sit right outside the numbered ranges.
  for (std::string_view other : {"", "a", "F0", "F25", "F01", "Num10", "Num", "Fn", "KeyK"})
    EXPECT_EQ(keysym_for_key(other), 0u) << other;
}

} // namespace
} // namespace vorma::input
