// The ear and the bubble on a real X screen (Xvfb, no window manager) with the
// gtk shell: where they start, a drag of the ear by the pointer, and the place
// it is left at coming back on the next start. Skipped without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/agent_window/host/events.h"
#include "app/agent_window/window/build.h"
#include "app/agent_window/window/ear.h"
#include "app/agent_window/window/parts.h"
#include "app/agent_window/window/places.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/screen/testing/x_pointer.h"
#include "platform/shell/assets.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;
using screen::testing::XFrame;
using screen::testing::XPointer;

// Polls until `done` holds; the limit only keeps a broken run from hanging.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool mapped_at(XPointer& pointer, const XFrame& frame) {
  for (const XFrame& mapped : pointer.mapped_windows())
    if (mapped == frame) return true;
  return false;
}

std::optional<Places> saved_places(const std::filesystem::path& file) {
  auto text = vorma::testing::read_file(file);
  if (text.empty()) return std::nullopt;
  auto places = parse_places(text);
  return places ? std::optional<Places>(*places) : std::nullopt;
}

// Builds the windows of one start and shows the ear where it belongs.
std::shared_ptr<WindowParts> start_windows(AppHandle& app) {
  auto parts = std::make_shared<WindowParts>();
  build_agent_windows(app, *parts);
  EXPECT_TRUE(show_ear_window(app));
  queue_replace_ear(app, *parts);
  return parts;
}

void scenario(AppHandle& app, XPointer& pointer, const std::filesystem::path& file) {
  const WorkArea area = primary_work_area(app);
  const int w = static_cast<int>(area.width);
  const int h = static_cast<int>(area.height);
  auto parts = start_windows(app);

  EXPECT_TRUE(eventually([&] {
    return mapped_at(pointer, {w - 306, h - 76, 290, 60});
  })) << "the ear is not in the work area's bottom-right corner";
  auto bubble = app.shell().window(kBubbleLabel);
  ASSERT_TRUE(bubble);
  EXPECT_EQ(bubble->frame(), (shell::Frame{w - 512, h - 256, 496, 240}));
  EXPECT_FALSE(bubble->is_visible().value_or(true));

  // Pick the ear up near its right end and carry it up and left, staying on
  // the screen's right half.
  const int grab_x = w - 306 + 250;
  const int grab_y = h - 76 + 30;
  pointer.move_to(grab_x, grab_y);
  pointer.press();
  // The page asks for the drag once the pointer has moved with the button
  // down: by then the shell has had the press. A few round trips to the UI
  // thread stand in for that wait.
  for (int trip = 0; trip < 5; ++trip) {
    (void)app.shell().window(kEarLabel)->frame();
    std::this_thread::sleep_for(20ms);
  }
  start_ear_drag(app, *parts);
  for (int step = 1; step <= 20; ++step) {
    pointer.move_to(grab_x - 20 * step, grab_y - 15 * step);
    std::this_thread::sleep_for(15ms);
  }
  pointer.release();
  const XFrame dropped{w - 306 - 400, h - 76 - 300, 290, 60};
  EXPECT_TRUE(eventually([&] { return mapped_at(pointer, dropped); }))
      << "the ear did not follow the pointer";
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(parts->ear->mutex);
    return !parts->ear->watcher_running && !parts->ear->places_dirty &&
           std::filesystem::exists(file);
  })) << "the drag never ended with its place saved";

  const auto saved = saved_places(file);
  ASSERT_TRUE(saved) << vorma::testing::read_file(file);
  EXPECT_EQ(saved->version, 1u);
  ASSERT_EQ(saved->places.size(), 1u);
  EXPECT_EQ(saved->places[0].anchor, EarSide::Right);
  EXPECT_EQ(saved->places[0].end, dropped.x + dropped.width);
  EXPECT_EQ(saved->places[0].y, dropped.y);

  // The next start: new windows, the file read afresh, the ear where it was left.
  for (std::string_view label : {kEarLabel, kBubbleLabel}) {
    if (auto window = app.shell().window(label)) {
      EXPECT_TRUE(window->close());
    }
  }
  auto next = start_windows(app);
  EXPECT_TRUE(eventually([&] { return mapped_at(pointer, dropped); }))
      << "the ear did not come back to its place";
  EXPECT_EQ(next->ear->places, saved->places);
}

TEST(EarOnScreen, StartsInTheCornerFollowsADragAndComesBackWhereItWasLeft) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') VORMA_SKIP_MISSING("needs an X display");
  auto pointer = XPointer::connect();
  ASSERT_TRUE(pointer) << pointer.error().message;

  vorma::testing::TempFolder dir("vorma-ear-screen");
  const shell::AssetEntry page[] = {{"/index.html", "text/html", {}, 0}};
  shell::AssetTable assets(page);
  shell::ShellConfig config;
  config.assets = &assets;
  auto made = shell::make_gtk_shell(std::move(config));
  ASSERT_TRUE(made) << made.error().message;
  shell::Shell& shell = **made;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  auto state = std::make_shared<AppState>();
  state->data_dir = dir.path();
  app.register_state(state);

  std::thread worker;
  const int code = shell.run([&] {
    worker = std::thread([&] {
      scenario(app, *pointer, dir.path() / "assistant-ear.json");
      shell.exit(0);
    });
  });
  worker.join();
  runtime.shutdown();
  EXPECT_EQ(code, 0);
}

} // namespace
} // namespace vorma::app::agent_window
