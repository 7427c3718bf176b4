// Runs against a real X server (Xvfb in CI); skipped without $DISPLAY.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/screen/screen.h"
#include "platform/screen/testing/text_image.h"
#include "platform/screen/testing/x11_window.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::screen {
namespace {

using testing::render_text_image;
using testing::X11ImageWindow;

// Sets $DISPLAY for one test and puts the old value back.
class ScopedDisplay {
public:
  explicit ScopedDisplay(const char* value) {
    // The old value is copied into a string, because the pointer from getenv may dangle once
    // setenv or unsetenv changes the environment.
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    if (value)
      ::setenv("DISPLAY", value, 1);
    else
      ::unsetenv("DISPLAY");
  }
  ~ScopedDisplay() {
    if (old_)
      ::setenv("DISPLAY", old_->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
  }

private:
  // Empty when DISPLAY was unset before, so that the destructor unsets it again instead of leaving
  // an empty value behind.
  std::optional<std::string> old_;
};

// Connects through connect_x11 and keeps the first listed monitor. The tests place their windows
// relative to that monitor's origin, so they do not depend on where it sits in the screen layout.
class X11Screen : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) VORMA_SKIP_MISSING("no X display");
    auto connected = connect_x11();
    ASSERT_TRUE(connected) << connected.error().message;
    screens = *connected;
    auto list = screens->monitors();
    ASSERT_TRUE(list) << list.error().message;
    // front() below needs at least one element, so an empty list has to stop the set-up here.
    ASSERT_FALSE(list->empty());
    monitor = list->front();
  }

  // The grabbed pixel at screen position (x, y).
  std::array<std::uint8_t, 4> pixel(const RgbaImage& image, int x, int y) const {
    // Screen coordinates become image coordinates by subtracting the monitor's origin; rows follow
    // each other without padding, at 4 bytes a pixel. In an image 1280 wide, the point 37 right
    // and 23 down of the origin starts at byte (23 * 1280 + 37) * 4 = 117908. The point must lie
    // on the monitor.
    const std::size_t i =
        (static_cast<std::size_t>(y - monitor.y) * image.width + (x - monitor.x)) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
  }

  std::shared_ptr<ScreenSystem> screens;
  Monitor monitor;
};

TEST_F(X11Screen, ListsTheOutputCoveringTheScreen) {
  // Xvfb has one output, as large as its screen.
  auto image = screens->grab(monitor.id);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_NE(monitor.id, 0u);
  EXPECT_GT(monitor.width, 0u);
  EXPECT_GT(monitor.height, 0u);
  EXPECT_GT(monitor.scale, 0.0);
  EXPECT_EQ(image->width, monitor.width);
  EXPECT_EQ(image->height, monitor.height);
  // Exactly 4 bytes a pixel: the rows carry no padding, which the index arithmetic in pixel relies
  // on.
  EXPECT_EQ(image->pixels.size(), std::size_t{monitor.width} * monitor.height * 4);
}

TEST_F(X11Screen, GrabShowsPaintedColoursInRgbaOrder) {
  // Four quadrants of distinct colours; every channel differs so that a
  // swapped red and blue, or a shifted byte, shows.
  const std::array<std::array<std::uint8_t, 3>, 4> colours{
      {{250, 20, 5}, {10, 200, 30}, {3, 40, 220}, {90, 160, 110}}};
  RgbaImage painted;
  painted.width = 40;
  painted.height = 20;
  for (std::uint32_t y = 0; y < painted.height; ++y) {
    for (std::uint32_t x = 0; x < painted.width; ++x) {
      // The row picks 0 or 2 and the column adds 0 or 1, so x = 25, y = 12 takes colour 2 + 1 = 3.
      const auto& c = colours[(y >= 10 ? 2 : 0) + (x >= 20 ? 1 : 0)];
      painted.pixels.insert(painted.pixels.end(), {c[0], c[1], c[2], 255});
    }
  }
  const int left = monitor.x + 37, top = monitor.y + 23;
  auto window = X11ImageWindow::show(painted, left, top);
  ASSERT_TRUE(window) << window.error().message;

  auto image = screens->grab(monitor.id);
  ASSERT_TRUE(image) << image.error().message;
  // Two opposite corners of each 20 by 10 quadrant. A picture displaced by a single pixel makes at
  // least one probe read a neighbouring quadrant: shifted right by one, the probe at (20, 0) would
  // show colour 0 instead of 1.
  const struct {
    int dx, dy;
    std::size_t colour;
  } probes[] = {{0, 0, 0},  {19, 9, 0},  {20, 0, 1},  {39, 9, 1},
                {0, 10, 2}, {19, 19, 2}, {20, 10, 3}, {39, 19, 3}};
  for (const auto& p : probes) {
    const auto& c = colours[p.colour];
    EXPECT_EQ(pixel(*image, left + p.dx, top + p.dy),
              (std::array<std::uint8_t, 4>{c[0], c[1], c[2], 255}))
        << "at +" << p.dx << "+" << p.dy;
  }
}

TEST_F(X11Screen, GrabOfAMonitorThatIsNotConnectedFails) {
  // Flipping the low 28 bits always gives a number other than monitor.id; 0x3f, for example,
  // becomes 0x0fffffc0.
  const std::uint32_t missing = monitor.id ^ 0x0fffffffu;
  auto image = screens->grab(missing);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().message, "Monitor " + std::to_string(missing) + " no longer present");
}

TEST_F(X11Screen, TextShownInAWindowIsRecognisedFromTheGrab) {
  const std::string sentence = "Revenue grew eleven percent";
  const auto shown = render_text_image({sentence}, {.font_px = 36});
  const int left = monitor.x + 300, top = monitor.y + 400;
  auto window = X11ImageWindow::show(shown, left, top);
  ASSERT_TRUE(window) << window.error().message;
  auto grabbed = screens->grab(monitor.id);
  ASSERT_TRUE(grabbed) << grabbed.error().message;

  // The window's part of the screen, as a region capture would cut it.
  RgbaImage region;
  region.width = shown.width;
  region.height = shown.height;
  for (std::uint32_t y = 0; y < shown.height; ++y) {
    // Start of the window's row y within the grab. The monitor's origin cancels out, leaving row
    // 400 + y and column 300. The copy below takes shown.width pixels from there, so the window
    // has to fit on the monitor.
    const auto* row =
        &grabbed
             ->pixels[((top - monitor.y + y) * std::size_t{grabbed->width} + (left - monitor.x)) *
                      4];
    region.pixels.insert(region.pixels.end(), row, row + shown.width * 4);
  }
  auto recognizer = tesseract_recognizer("eng");
  ASSERT_TRUE(recognizer) << recognizer.error().message;
  auto text = (*recognizer)->recognise(region);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, sentence);
}

// The two ways to have no server fail at different points: an unset DISPLAY is refused before a
// connection is tried, while a name that nothing answers to gets as far as opening the display.
// The separate blocks restore DISPLAY between the two.
TEST(X11Connect, FailsClearlyWithoutAServer) {
  {
    ScopedDisplay none(nullptr);
    auto screens = connect_x11();
    ASSERT_FALSE(screens);
    EXPECT_EQ(screens.error().message, "Failed to connect to the X server: DISPLAY is not set");
  }
  {
    ScopedDisplay absent("unix:98765");
    auto screens = connect_x11();
    ASSERT_FALSE(screens);
    EXPECT_EQ(screens.error().message,
              "Failed to connect to the X server: cannot open display 'unix:98765'");
  }
}

} // namespace
} // namespace vorma::screen
