// The gtk shell and the X server's one pointer, without a window manager
// (Xvfb): the primary button as the pointer mapping makes it, and a drag
// that GDK carries out itself. These press buttons on the shared server, so
// they run alone.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/assets.h"
#include "platform/shell/gtk/testing/gtk_test_shell.h"
#include "platform/shell/shell.h"

// Last: Xlib's macros.
#include "platform/shell/gtk/testing/x11_windows.h"
#include <X11/extensions/XTest.h>

namespace vorma::shell {
namespace {

using testing::eventually;
using testing::XConnection;

class GtkPointerTest : public testing::GtkShellFixture {
protected:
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

  // Presses or lets go of a physical button, as a mouse would.
  static void button(XConnection& x, unsigned int physical, bool down) {
    XTestFakeButtonEvent(x.display(), physical, down ? True : False, CurrentTime);
    XSync(x.display(), False);
  }
  static void move_pointer(XConnection& x, int to_x, int to_y) {
    XTestFakeMotionEvent(x.display(), -1, to_x, to_y, CurrentTime);
    XSync(x.display(), False);
  }

  // A flag raised when the web view of the window of that title sees a
  // button press, as the page would before it asks for a drag.
  static std::shared_ptr<std::atomic<bool>> watch_presses(Shell& shell, std::string title) {
    auto pressed = std::make_shared<std::atomic<bool>>(false);
    auto watching = std::make_shared<std::promise<void>>();
    auto answer = watching->get_future();
    auto posted = shell.post_ui_task([pressed, watching, title] {
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* item = toplevels; item != nullptr; item = item->next) {
        const char* its = gtk_window_get_title(GTK_WINDOW(item->data));
        if (its == nullptr || std::string_view(its) != title) continue;
        g_signal_connect_data(
            gtk_bin_get_child(GTK_BIN(item->data)), "button-press-event",
            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer flag) -> gboolean {
              (*static_cast<std::shared_ptr<std::atomic<bool>>*>(flag))->store(true);
              return FALSE;
            }),
            new std::shared_ptr<std::atomic<bool>>(pressed),
            [](gpointer data, GClosure*) {
              delete static_cast<std::shared_ptr<std::atomic<bool>>*>(data);
            },
            GConnectFlags{});
      }
      g_list_free(toplevels);
      watching->set_value();
    });
    if (posted) answer.get();
    return pressed;
  }

  AssetTable assets_{std::span<const AssetEntry>{}};
};

TEST_F(GtkPointerTest, ThePrimaryButtonIsTheOneThePointerMappingMakesButtonOne) {
  run_off_ui([](Shell& shell) {
    XConnection x;
    const auto down = [&] { return shell.primary_button_down().value_or(false); };
    EXPECT_FALSE(down());
    button(x, 1, true);
    EXPECT_TRUE(down());
    button(x, 1, false);
    EXPECT_FALSE(down());

    // Buttons swapped for a left hand: the physical right button is primary.
    std::vector<unsigned char> mapping(32);
    const int count =
        XGetPointerMapping(x.display(), mapping.data(), static_cast<int>(mapping.size()));
    ASSERT_GE(count, 3);
    std::vector<unsigned char> swapped(mapping.begin(), mapping.begin() + count);
    std::swap(swapped[0], swapped[2]);
    ASSERT_EQ(XSetPointerMapping(x.display(), swapped.data(), count), MappingSuccess);
    XSync(x.display(), False);
    button(x, 3, true);
    const bool right_is_primary = down();
    button(x, 3, false);
    button(x, 1, true);
    const bool left_is_primary = down();
    button(x, 1, false);
    XSetPointerMapping(x.display(), mapping.data(), count);
    XSync(x.display(), False);
    EXPECT_TRUE(right_is_primary);
    EXPECT_FALSE(left_is_primary);
  });
}

TEST_F(GtkPointerTest, ADragMovesTheWindowWithTheButtonHeldAndEndsWhenItIsLetGo) {
  run_off_ui([](Shell& shell) {
    WindowOptions options;
    options.label = "dragged";
    options.title = "dragged-pointer-test";
    options.width = 200;
    options.height = 100;
    options.x = 100;
    options.y = 100;
    options.decorations = false;
    options.resizable = false;
    auto created = shell.create_window(options);
    ASSERT_TRUE(created) << created.error().message;
    auto window = *created;
    const auto frame_is = [&](int x, int y) {
      return eventually([&] {
        const Frame f = window->frame().value_or(Frame{});
        return f.x == x && f.y == y;
      });
    };
    ASSERT_TRUE(frame_is(100, 100));

    XConnection x;
    const auto pressed = watch_presses(shell, options.title);
    move_pointer(x, 150, 150);
    button(x, 1, true);
    ASSERT_TRUE(eventually([&] { return pressed->load(); }));
    ASSERT_TRUE(window->start_dragging());
    move_pointer(x, 200, 170);
    move_pointer(x, 250, 200);
    EXPECT_TRUE(frame_is(200, 150)) << "the window follows the pointer";
    button(x, 1, false);
    move_pointer(x, 400, 400);
    // Once let go the window stays where it was dropped.
    testing::sync_shell_display(shell);
    EXPECT_EQ(window->frame().value_or(Frame{}), (Frame{200, 150, 200, 100}));
    EXPECT_FALSE(shell.primary_button_down().value_or(true));
  });
}

} // namespace
} // namespace vorma::shell
