// Runs against a real X server (Xvfb in CI) with tesseract's English data;
// skipped without $DISPLAY.
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/screenshot/region_capture.h"
#include "app/screenshot/screenshot_commands.h"
#include "app/screenshot/testing/screenshot_fixture.h"
#include "platform/screen/testing/text_image.h"
#include "platform/screen/testing/x11_window.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::screenshot {
namespace {

class ScreenshotOnX11 : public testing::ScreenshotTest {
protected:
  void SetUp() override {
    // Checked ahead of the base set-up, so a skipped test does not build the fixture's library
    // first.
    if (std::getenv("DISPLAY") == nullptr) VORMA_SKIP_MISSING("no X display");
    testing::ScreenshotTest::SetUp();
  }
};

TEST_F(ScreenshotOnX11, AGrabbedWindowIsStoredWithItsTextRecognised) {
  // The real screens and recogniser replace the fakes the fixture registered.
  AppHandle app(shell_, runtime_);
  // The fixture's own state is shared with this second application, so `go_live` and the text
  // lookup below work on the same session and library as the commands.
  app.register_state(state_);
  app.manage(ScreenFacility::system());
  app.manage(slot_);
  auto screens = app.managed<ScreenFacility>()->screens();
  ASSERT_TRUE(screens) << screens.error().message;
  auto monitors = (*screens)->monitors();
  ASSERT_TRUE(monitors) << monitors.error().message;
  ASSERT_FALSE(monitors->empty());
  const screen::Monitor monitor = monitors->front();

  const screen::RgbaImage text =
      screen::testing::render_text_image({"Quarterly results"}, {.font_px = 48});
  // Desktop coordinates: the monitor's origin plus an offset. On a monitor starting at x 1920 the
  // window's left edge is at 2020.
  const int left = monitor.x + 100;
  const int top = monitor.y + 120;
  // The window has to be up before the capture begins, and the variable keeps it alive until the
  // test ends.
  auto window = screen::testing::X11ImageWindow::show(text, left, top);
  ASSERT_TRUE(window) << window.error().message;

  go_live("m");
  CommandContext begin("screenshot_begin_capture", Json{{"meetingId", "m"}}, "main", app);
  auto capture = screenshot_begin_capture_command(begin);
  ASSERT_TRUE(capture) << capture.error().message;

  // The overlay page's rectangle, in its logical pixels: the window and a margin.
  const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
  // Relative to the monitor, so its origin is not added. The margin is 10 pixels on each side,
  // hence 20 on the size. At scale 2 the x is (100 - 10) / 2 = 45.
  const Json region = {{"x", (100 - 10) / scale},
                       {"y", (120 - 10) / scale},
                       {"width", (text.width + 20) / scale},
                       {"height", (text.height + 20) / scale}};
  CommandContext finalize("screenshot_finalize_region",
                          Json{{"captureId", capture->get<std::string>()},
                               {"monitorId", monitor.id},
                               {"region", region}},
                          "main", app);
  auto stored = screenshot_finalize_region_command(finalize);
  ASSERT_TRUE(stored) << stored.error().message;
  // The stored size is in physical pixels again: text 300 wide gives 320 at any scale.
  EXPECT_EQ((*stored)["width"], text.width + 20);
  EXPECT_EQ((*stored)["height"], text.height + 20);

  // An exact match, so the desktop showing in the margin must not add characters of its own.
  EXPECT_EQ(ocr_text_when_done((*stored)["id"]), "Quarterly results");
}

} // namespace
} // namespace vorma::app::screenshot
