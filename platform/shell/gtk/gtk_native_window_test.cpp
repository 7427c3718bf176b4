// The native side of the gtk shell's windows on a real X server without a
// window manager (Xvfb): what the server holds after each window operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/assets.h"
#include "platform/shell/gtk/testing/gtk_test_shell.h"
#include "platform/shell/shell.h"

// Last: Xlib's macros.
#include "platform/shell/gtk/testing/x11_windows.h"

namespace vorma::shell {
namespace {

using testing::eventually;
using testing::sync_shell_display;
using testing::x11_window_titled;
using testing::XConnection;

// A window of the assistant's kind: undecorated, transparent, on top, off
// the task bar, of a fixed size, not focused when shown.
WindowOptions floating(std::string label, int width, int height) {
  WindowOptions options;
  options.label = label;
  options.title = label + "-native-test";
  options.width = width;
  options.height = height;
  options.visible = false;
  options.decorations = false;
  options.transparent = true;
  options.always_on_top = true;
  options.focus_on_show = false;
  options.skip_taskbar = true;
  options.resizable = false;
  return options;
}

class GtkNativeWindowTest : public testing::GtkShellFixture {
protected:
  // Runs `body` on a thread of its own while the shell's loop runs, then ends the loop.
  void run_off_ui(const std::function<void(Shell&)>& body) {
    ShellConfig config;
    config.assets = &assets_;
    auto shell = make_shell(std::move(config));
    ASSERT_TRUE(shell);
    std::thread worker;
    const int code = run_bounded(*shell, [&] {
      worker = std::thread([&] {
        body(*shell);
        shell->exit(0);
      });
    });
    worker.join();
    EXPECT_EQ(code, 0);
  }

  // Creates and shows a window, failing the test when it cannot.
  static std::shared_ptr<Window> shown(Shell& shell, const WindowOptions& options) {
    auto created = shell.create_window(options);
    EXPECT_TRUE(created) << created.error().message;
    if (!created) return nullptr;
    EXPECT_TRUE((*created)->show());
    return *created;
  }

  AssetTable assets_{std::span<const AssetEntry>{}};
};

TEST_F(GtkNativeWindowTest, FloatingWindowsAreBareOnTopOffTheTaskBarAndFocusOnlyWhereAllowed) {
  run_off_ui([](Shell& shell) {
    auto ear_options = floating("ear", 290, 60);
    auto bubble_options = floating("bubble", 496, 240);
    bubble_options.accept_focus = true;
    auto ear = shell.create_window(ear_options);
    auto bubble = shell.create_window(bubble_options);
    ASSERT_TRUE(ear && bubble);
    EXPECT_EQ((*ear)->is_visible().value_or(true), false) << "built hidden";
    ASSERT_TRUE((*ear)->show());
    ASSERT_TRUE((*bubble)->show());

    XConnection x;
    const ::Window ear_id = x11_window_titled(shell, ear_options.title);
    const ::Window bubble_id = x11_window_titled(shell, bubble_options.title);
    ASSERT_NE(ear_id, 0u);
    ASSERT_NE(bubble_id, 0u);
    sync_shell_display(shell);
    EXPECT_EQ(x.map_state(ear_id), IsViewable);
    EXPECT_FALSE(x.accepts_input(ear_id)) << "the ear never takes the focus";
    EXPECT_TRUE(x.accepts_input(bubble_id)) << "the bubble may take it";
    for (const ::Window id : {ear_id, bubble_id}) {
      const auto state = x.atom_names(id, "_NET_WM_STATE");
      EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
      EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), state.end());
      // Motif hints: flags, functions, decorations, ...; decorations told and none.
      const auto motif =
          x.cardinals(id, "_MOTIF_WM_HINTS", XInternAtom(x.display(), "_MOTIF_WM_HINTS", False));
      ASSERT_GE(motif.size(), 3u);
      EXPECT_NE(motif[0] & 2u, 0u);
      EXPECT_EQ(motif[2], 0u);
    }

    // A window made as before, focused on show: it takes the focus.
    WindowOptions plain;
    plain.label = "plain";
    plain.title = "plain-native-test";
    plain.visible = true;
    ASSERT_TRUE(shell.create_window(plain));
    const ::Window plain_id = x11_window_titled(shell, plain.title);
    sync_shell_display(shell);
    EXPECT_TRUE(x.accepts_input(plain_id));
  });
}

TEST_F(GtkNativeWindowTest, FramesMovesAndSizesAreInPhysicalPixels) {
  run_off_ui([](Shell& shell) {
    auto window = shown(shell, floating("frame", 290, 60));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->scale_factor().value_or(0.0), 1.0);
    // A shown window moves and sizes on a later turn of GTK's loop.
    const auto frame_becomes = [&](const Frame& wanted) {
      return eventually([&] { return window->frame().value_or(Frame{}) == wanted; });
    };
    ASSERT_TRUE(window->set_position(120, 80));
    ASSERT_TRUE(window->set_size(250, 70));
    EXPECT_TRUE(frame_becomes({120, 80, 250, 70})) << window->frame().value_or(Frame{}).width;
    // Without decorations or a window manager there is no border around it.
    EXPECT_EQ(window->outer_frame().value_or(Frame{}), (Frame{120, 80, 250, 70}));
    ASSERT_TRUE(window->set_position(30, 5));
    EXPECT_TRUE(frame_becomes({30, 5, 250, 70})) << "the size stays";
    ASSERT_TRUE(window->set_size(200, 40));
    EXPECT_TRUE(frame_becomes({30, 5, 200, 40})) << "the place stays";
    EXPECT_FALSE(window->set_size(0, 70));

    // A window not shown yet answers from what it was told.
    auto later = shell.create_window(floating("later", 200, 50));
    ASSERT_TRUE(later);
    ASSERT_TRUE((*later)->set_position(10, 20));
    EXPECT_EQ((*later)->outer_frame().value_or(Frame{}), (Frame{10, 20, 200, 50}));
  });
}

TEST_F(GtkNativeWindowTest, StackingPutsAWindowDirectlyBehindAnotherWithoutMovingEither) {
  run_off_ui([](Shell& shell) {
    auto placed = [](std::string label, int x, int y) {
      auto options = floating(std::move(label), 200, 60);
      options.x = x;
      options.y = y;
      return options;
    };
    auto bubble = shown(shell, placed("bubble", 100, 100));
    auto ear = shown(shell, placed("ear", 150, 130));
    auto other = shown(shell, placed("other", 400, 400));
    ASSERT_TRUE(bubble && ear && other);
    XConnection x;
    const ::Window bubble_id = x11_window_titled(shell, "bubble-native-test");
    const ::Window ear_id = x11_window_titled(shell, "ear-native-test");
    const ::Window other_id = x11_window_titled(shell, "other-native-test");
    // Other programs on the same server open and close windows meanwhile, so
    // all places are read from one look at the server's stacking order.
    struct Places {
      std::ptrdiff_t bubble, ear, other;
    };
    const auto places = [&] {
      sync_shell_display(shell);
      const auto order = x.stacking_order();
      const auto at = [&](::Window id) {
        return std::find(order.begin(), order.end(), id) - order.begin();
      };
      return Places{at(bubble_id), at(ear_id), at(other_id)};
    };
    const auto frames = [&] {
      return std::vector<Frame>{bubble->frame().value_or(Frame{}), ear->frame().value_or(Frame{})};
    };
    ASSERT_TRUE(eventually([&] { return frames()[1] == Frame{150, 130, 200, 60}; }));
    const std::vector<Frame> before = frames();

    // The other way round first, so that the second restack has work to do.
    ASSERT_TRUE(ear->stack_below(*bubble));
    const Places first = places();
    EXPECT_EQ(first.ear + 1, first.bubble);
    ASSERT_TRUE(bubble->stack_below(*ear));
    const Places second = places();
    EXPECT_EQ(second.bubble + 1, second.ear);
    EXPECT_GT(second.other, second.ear) << "windows above stay above";
    EXPECT_EQ(frames(), before);

    EXPECT_FALSE(ear->stack_below(*ear));
    auto never_shown = shell.create_window(floating("never", 100, 40));
    ASSERT_TRUE(never_shown);
    EXPECT_FALSE((*never_shown)->stack_below(*ear));
  });
}

TEST_F(GtkNativeWindowTest, HidingUnmappedTakesTheNativeWindowOffTheScreen) {
  run_off_ui([](Shell& shell) {
    auto window = shown(shell, floating("hidden", 200, 50));
    ASSERT_TRUE(window);
    XConnection x;
    const ::Window id = x11_window_titled(shell, "hidden-native-test");
    sync_shell_display(shell);
    ASSERT_EQ(x.map_state(id), IsViewable);
    ASSERT_TRUE(window->hide_unmapped());
    EXPECT_EQ(window->is_visible().value_or(true), false);
    sync_shell_display(shell);
    EXPECT_EQ(x.map_state(id), IsUnmapped);
    ASSERT_TRUE(window->show());
    sync_shell_display(shell);
    EXPECT_EQ(x.map_state(id), IsViewable);
  });
}

} // namespace
} // namespace vorma::shell
