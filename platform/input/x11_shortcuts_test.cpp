// Runs against a real X server (Xvfb in CI); skipped without $DISPLAY. Key
// presses are made with XTest, as a keyboard would make them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/global_shortcuts.h"
#include "vorma-core/testing/prerequisite.h"

// Last: Xlib defines macros (Status, Bool, None) that clash with our names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vorma::input {
namespace {

// The key states one handler heard, in order.
class Heard {
public:
  ShortcutHandler handler() {
    return [this](KeyState state) {
      std::lock_guard lock(mutex_);
      states_.push_back(state);
      changed_.notify_all();
    };
  }
  // Waits for `n` states; the limit only guards against a hung test.
  std::vector<KeyState> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return states_.size() >= n; });
    return states_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    states_.clear();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<KeyState> states_;
};

// A keyboard on its own connection that presses keys through XTest.
class FakeKeyboard {
public:
  FakeKeyboard() : display_(XOpenDisplay(nullptr)) {}
  ~FakeKeyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool usable() {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ != nullptr && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, 0);
    XSync(display_, False);
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }
  // Control+Alt+K held down `presses` times (auto-repeat), then let go.
  void control_alt_k(int presses = 1) {
    key(XK_Control_L, true);
    key(XK_Alt_L, true);
    for (int i = 0; i < presses; ++i)
      key(XK_k, true);
    key(XK_k, false);
    key(XK_Alt_L, false);
    key(XK_Control_L, false);
  }

private:
  Display* display_;
};

class X11Shortcuts : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) VORMA_SKIP_MISSING("no X display");
    if (!keyboard.usable()) VORMA_SKIP_MISSING("the X server has no XTest extension");
    auto connected = connect_x11_shortcuts();
    ASSERT_TRUE(connected) << connected.error().message;
    shortcuts = *connected;
  }

  const Shortcut control_alt_k = *parse_accelerator("Control+Alt+K");
  FakeKeyboard keyboard;
  std::shared_ptr<GlobalShortcuts> shortcuts;
  Heard heard;
};

TEST_F(X11Shortcuts, AHeldShortcutIsOnePressAndOneRelease) {
  ASSERT_TRUE(shortcuts->register_shortcut(control_alt_k, heard.handler()));
  keyboard.control_alt_k(/*presses=*/3);
  EXPECT_EQ(heard.wait_for(2), (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
}

TEST_F(X11Shortcuts, CapsLockDoesNotHideTheShortcut) {
  ASSERT_TRUE(shortcuts->register_shortcut(control_alt_k, heard.handler()));
  keyboard.tap(XK_Caps_Lock);
  keyboard.control_alt_k();
  keyboard.tap(XK_Caps_Lock);
  EXPECT_EQ(heard.wait_for(2), (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
}

TEST_F(X11Shortcuts, OtherModifiersAreAnotherShortcut) {
  ASSERT_TRUE(shortcuts->register_shortcut(control_alt_k, heard.handler()));
  Heard plain;
  ASSERT_TRUE(
      shortcuts->register_shortcut(*parse_accelerator("Control+Alt+Shift+K"), plain.handler()));
  keyboard.key(XK_Shift_L, true);
  keyboard.control_alt_k();
  keyboard.key(XK_Shift_L, false);
  EXPECT_EQ(plain.wait_for(2), (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
  keyboard.control_alt_k();
  EXPECT_EQ(heard.wait_for(2), (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
}

TEST_F(X11Shortcuts, AShortcutHeldByAnotherProgramIsRefusedUntilItIsGivenBack) {
  ASSERT_TRUE(shortcuts->register_shortcut(control_alt_k, heard.handler()));

  auto other = connect_x11_shortcuts(); // another X client
  ASSERT_TRUE(other) << other.error().message;
  Heard other_heard;
  auto refused = (*other)->register_shortcut(control_alt_k, other_heard.handler());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Control+Alt+K is already registered by another program");

  auto twice = shortcuts->register_shortcut(control_alt_k, heard.handler());
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "Control+Alt+K is already registered");

  // The refused client kept nothing: once the first lets go, it gets the key.
  ASSERT_TRUE(shortcuts->unregister_shortcut(control_alt_k));
  ASSERT_TRUE((*other)->register_shortcut(control_alt_k, other_heard.handler()));
  keyboard.control_alt_k();
  EXPECT_EQ(other_heard.wait_for(2),
            (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
  EXPECT_TRUE(heard.wait_for(0).empty());
}

TEST_F(X11Shortcuts, AShortcutGivenBackWhileHeldHearsItsReleaseAndWorksWhenTakenAgain) {
  ASSERT_TRUE(shortcuts->register_shortcut(control_alt_k, heard.handler()));
  keyboard.key(XK_Control_L, true);
  keyboard.key(XK_Alt_L, true);
  keyboard.key(XK_k, true);
  ASSERT_EQ(heard.wait_for(1), (std::vector<KeyState>{KeyState::Pressed}));

  // A pause while the key is down: the real release can no longer arrive.
  ASSERT_TRUE(shortcuts->unregister_shortcut(control_alt_k));
  EXPECT_EQ(heard.wait_for(2), (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));

  // Taken again while still held: the late release is the focused window's.
  heard.clear();
  Heard again;
  ASSERT_TRUE(shortcuts->register_shortcut(control_alt_k, again.handler()));
  keyboard.key(XK_k, false);
  keyboard.key(XK_Alt_L, false);
  keyboard.key(XK_Control_L, false);
  keyboard.control_alt_k();
  EXPECT_EQ(again.wait_for(2), (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
  EXPECT_TRUE(heard.wait_for(0).empty());
}

TEST_F(X11Shortcuts, UnregisteringTwiceFails) {
  ASSERT_TRUE(shortcuts->register_shortcut(control_alt_k, heard.handler()));
  ASSERT_TRUE(shortcuts->unregister_shortcut(control_alt_k));
  auto again = shortcuts->unregister_shortcut(control_alt_k);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Control+Alt+K is not registered");
}

TEST(X11ShortcutsConnect, FailsWithoutADisplay) {
  std::optional<std::string> old;
  if (const char* value = std::getenv("DISPLAY")) old = value;
  ::unsetenv("DISPLAY");
  auto connected = connect_x11_shortcuts();
  if (old) ::setenv("DISPLAY", old->c_str(), 1);
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().message, "Failed to connect to the X server: DISPLAY is not set");
}

TEST(UnavailableShortcuts, RefuseWithTheirReason) {
  auto shortcuts = unavailable_shortcuts("no X display");
  auto refused = shortcuts->register_shortcut(*parse_accelerator("Control+K"), [](KeyState) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Global shortcuts are not available: no X display");
}

} // namespace
} // namespace vorma::input
