/*
 * Checks region capture at two levels. Table tests call the scaling, geometry and cropping
 * functions directly on a 4 x 3 image whose colours encode their own coordinates, so a wrong
 * offset shows up as a wrong colour. The fixture tests send JSON through the begin, finalise and
 * cancel commands against fake windows and screens, then look at what is left behind: the slot,
 * the overlays, window visibility, recorded waits and grabs, the PNG and the database row. In
 * those a meeting has to go live before begin can succeed, and finalise or cancel needs the id
 * that begin returned.
 */
#include "app/screenshot/region_capture.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "app/screenshot/image_codec.h"
#include "app/screenshot/screenshot_commands.h"
#include "app/screenshot/testing/screenshot_fixture.h"

namespace vorma::app::screenshot {
namespace {

using namespace std::chrono_literals;

TEST(RegionCapture, RegionToPhysicalPixels) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    RegionInput region;
    double scale;
    PhysicalRegion expected;
  };
  // First row: 200.4 * 1.5 = 300.6 gives 301 and 100.5 * 1.5 = 150.75 gives 151. In the second,
  // 2.5 must become 3; rounding half to even would give 2. In the third, -20 clamps to 0, NaN
  // becomes 0 and 2e12 stops at the largest 32-bit value.
  const Case cases[] = {
      {{100, 50, 200.4, 100.5}, 1.5, {150, 75, 301, 151}},
      {{0.5, 1.49, 2.5, 0}, 1.0, {1, 1, 3, 0}},
      {{-10, kNan, 1e12, 3}, 2.0, {0, 0, 4294967295u, 6}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(region_to_physical(c.region, c.scale), c.expected);
}

TEST(RegionCapture, DisplayGeometryInLogicalPixels) {
  struct Case {
    screen::Monitor monitor;
    DisplayGeometry expected;
  };
  // 2880 / 1.5 = 1920 and 1620 / 1.5 = 1080, both exact in binary, so plain equality on doubles is
  // enough. The second monitor has scale 0, which counts as 1, and its negative y must survive.
  const Case cases[] = {
      {{.id = 3, .name = {}, .x = 0, .y = 0, .width = 2880, .height = 1620, .scale = 1.5},
       {0, 0, 1920, 1080, 3}},
      {{.id = 4, .name = {}, .x = 2880, .y = -200, .width = 800, .height = 600, .scale = 0},
       {2880, -200, 800, 600, 4}},
  };
  for (const Case& c : cases) {
    const DisplayGeometry geometry = display_geometry(c.monitor);
    EXPECT_EQ(geometry.x, c.expected.x);
    EXPECT_EQ(geometry.y, c.expected.y);
    EXPECT_EQ(geometry.width, c.expected.width);
    EXPECT_EQ(geometry.height, c.expected.height);
    EXPECT_EQ(geometry.id, c.expected.id);
  }
}

// Pixel (x, y) of a 4 x 3 image has red x and green y.
screen::RgbaImage grid() {
  screen::RgbaImage image;
  image.width = 4;
  image.height = 3;
  // Rows go in top to bottom, four bytes a pixel, so pixel (x, y) starts at byte (y * 4 + x) * 4
  // and the whole buffer is 48 bytes.
  for (std::uint8_t y = 0; y < 3; ++y)
    for (std::uint8_t x = 0; x < 4; ++x)
      image.pixels.insert(image.pixels.end(), {x, y, 0, 255});
  return image;
}

TEST(RegionCapture, CropCutsAtTheEdges) {
  struct Case {
    PhysicalRegion region;
    std::uint32_t width, height;
    std::uint8_t first_x, first_y;
  };
  // The second region asks for 10 x 10 from (2, 1), but only columns 2 to 3 and rows 1 to 2 exist,
  // which leaves 2 x 2.
  const Case cases[] = {
      {{1, 1, 2, 1}, 2, 1, 1, 1},
      {{2, 1, 10, 10}, 2, 2, 2, 1}, // extends past the right and bottom edges
      {{0, 0, 4, 3}, 4, 3, 0, 0},
  };
  for (const Case& c : cases) {
    auto cropped = crop_region(grid(), c.region);
    ASSERT_TRUE(cropped) << cropped.error().message;
    EXPECT_EQ(cropped->width, c.width);
    EXPECT_EQ(cropped->height, c.height);
    // Fatal on mismatch, because the checks below index into the buffer.
    ASSERT_EQ(cropped->pixels.size(), std::size_t{c.width} * c.height * 4);
    EXPECT_EQ(cropped->pixels[0], c.first_x);
    EXPECT_EQ(cropped->pixels[1], c.first_y);
    // The last pixel is the bottom-right one of the cut.
    EXPECT_EQ(cropped->pixels[cropped->pixels.size() - 4], c.first_x + c.width - 1);
    // With red checked above, this is the green byte. For the 2 x 2 cut from (2, 1) the last pixel
    // is (3, 2): 2 + 2 - 1 and 1 + 2 - 1.
    EXPECT_EQ(cropped->pixels[cropped->pixels.size() - 3], c.first_y + c.height - 1);
  }
}

TEST(RegionCapture, CropRefusals) {
  screen::RgbaImage short_buffer = grid();
  // Drops the last two pixels while width and height still claim 4 x 3, so 40 bytes stand against
  // the expected 48.
  short_buffer.pixels.resize(40);
  struct Case {
    screen::RgbaImage image;
    PhysicalRegion region;
    std::string error;
  };
  // x = 4 and y = 3 lie one past the last column and row, so nothing remains after the cut; a
  // width of 0 is empty even inside the image. The last row uses a valid region, leaving the
  // buffer size as its one reason to fail.
  const Case cases[] = {
      {grid(), {4, 0, 5, 5}, "screenshot_region_empty"},
      {grid(), {0, 3, 5, 5}, "screenshot_region_empty"},
      {grid(), {1, 1, 0, 2}, "screenshot_region_empty"},
      {short_buffer,
       {0, 0, 1, 1},
       "Captured RGBA buffer dimensions mismatch: 4x3 (expected 48 bytes)"},
  };
  for (const Case& c : cases) {
    auto cropped = crop_region(c.image, c.region);
    ASSERT_FALSE(cropped);
    EXPECT_EQ(cropped.error().message, c.error);
  }
}

// Two monitors side by side: 7 shows the grid at scale 2, 9 is there to get a second overlay and
// to be removed. The settings window starts hidden, so a test can tell restoring the windows from
// showing all of them.
class ScreenshotCapture : public testing::ScreenshotTest {
protected:
  void SetUp() override {
    testing::ScreenshotTest::SetUp();
    shell_.fake_window("settings")->update([](auto& s) { s.visible = false; });
    screens_->add_monitor(
        {.id = 7, .name = {}, .x = 0, .y = 0, .width = 4, .height = 3, .scale = 2.0}, grid());
    screens_->add_monitor(
        {.id = 9, .name = {}, .x = 4, .y = 0, .width = 6, .height = 4, .scale = 1.0});
  }

  CommandResult finalize(const std::string& capture, std::uint32_t monitor, Json region) {
    return call("screenshot_finalize_region",
                Json{{"captureId", capture}, {"monitorId", monitor}, {"region", region}},
                screenshot_finalize_region_command);
  }

  std::string begin() {
    auto capture = call("screenshot_begin_capture", Json{{"meetingId", "m"}},
                        screenshot_begin_capture_command);
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
    // value. After a failure the test goes on with an empty id.
    EXPECT_TRUE(capture) << capture.error().message;
    return capture ? capture->get<std::string>() : std::string();
  }
};

TEST_F(ScreenshotCapture, BeginRefusesAMeetingThatIsNotRecorded) {
  // The first pass has no live meeting at all, the second has a different one live; both must be
  // refused before any window is hidden or the slot is taken.
  for (bool live : {false, true}) {
    if (live) go_live("other");
    auto begun = call("screenshot_begin_capture", Json{{"meetingId", "m"}},
                      screenshot_begin_capture_command);
    ASSERT_FALSE(begun);
    EXPECT_EQ(begun.error().message, "screenshot_requires_active_meeting");
    EXPECT_TRUE(visible("main"));
    EXPECT_FALSE(slot_->occupied());
  }
}

TEST_F(ScreenshotCapture, RegionOfOneMonitorIsStoredAndRecognised) {
  go_live("m");
  shell_.add_window("screenshot-overlay-1"); // left over from an earlier capture
  const std::string capture = begin();
  EXPECT_FALSE(visible("main"));
  EXPECT_FALSE(shell_.window("screenshot-overlay-1"));
  // The fake sleeper records waits instead of spending them; finalise adds its own entry to the
  // same list further down.
  EXPECT_EQ(sleeper_.waits(), (std::vector{80ms}));

  auto overlay = shell_.fake_window("screenshot-overlay-7");
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->options().page_query, "captureId=" + capture + "&monitorId=7");
  // Three physical rows at scale 2 are 1.5 logical pixels, which the frame carries as 2.
  EXPECT_EQ(overlay->state().frame, (shell::Frame{0, 0, 2, 2})); // 4 x 3 at scale 2
  EXPECT_TRUE(overlay->options().transparent);
  EXPECT_FALSE(overlay->options().decorations);
  EXPECT_TRUE(overlay->options().always_on_top);
  EXPECT_TRUE(shell_.fake_window("screenshot-overlay-9"));

  // Half a logical pixel in, one wide: physical (1, 1) to (2, 2) at scale 2.
  auto stored = finalize(capture, 7, {{"x", 0.5}, {"y", 0.5}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(stored) << stored.error().message;
  // Monitor 9 had an overlay too, but only the monitor named in the call may be grabbed.
  EXPECT_EQ(screens_->grabs(), (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(sleeper_.waits(), (std::vector{80ms, 50ms}));
  EXPECT_FALSE(shell_.window("screenshot-overlay-7"));
  EXPECT_FALSE(shell_.window("screenshot-overlay-9"));
  EXPECT_TRUE(visible("main"));
  EXPECT_FALSE(visible("settings")); // hidden before, stays hidden
  EXPECT_FALSE(slot_->occupied());

  const std::string id = (*stored)["id"];
  EXPECT_EQ((*stored)["segmentId"], nullptr);
  EXPECT_EQ((*stored)["width"], 2);
  EXPECT_EQ((*stored)["height"], 2);
  EXPECT_EQ((*stored)["path"], (state_->media_dir / (id + ".png")).string());
  // Reads the PNG back from disk, so encoding and writing are covered as well as the returned
  // object.
  std::ifstream file((*stored)["path"].get<std::string>(), std::ios::binary);
  std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(file)), {});
  auto image = decode_pasted_image(png);
  ASSERT_TRUE(image) << image.error().message;
  // Grid pixels (1, 1), (2, 1), (1, 2) and (2, 2), row by row, each as red x and green y.
  EXPECT_EQ(image->pixels,
            (std::vector<std::uint8_t>{1, 1, 0, 255, 2, 1, 0, 255, 1, 2, 0, 255, 2, 2, 0, 255}));
  EXPECT_EQ(shell_.emitted_text(),
            (std::vector<std::string>{R"(db:invalidated {"domains":["meetingChrome"]})"}));
  EXPECT_EQ(ocr_text_when_done(id), "Quarterly results");
  EXPECT_EQ(rows("SELECT segmentId, width, height FROM screenshot"), "NULL|2|2");
}

TEST_F(ScreenshotCapture, ASecondBeginIsRefusedAndTheFirstGoesOn) {
  go_live("m");
  const std::string first = begin();
  // The first begin has already hidden the main window. Without showing it here the second begin
  // would have nothing to hide, and the check that it comes back would prove nothing.
  shell_.fake_window("main")->update([](auto& s) { s.visible = true; }); // shown meanwhile
  auto second =
      call("screenshot_begin_capture", Json{{"meetingId", "m"}}, screenshot_begin_capture_command);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "screenshot_capture_already_in_flight");
  EXPECT_TRUE(visible("main")); // hidden by the second begin, shown again
  // The refused begin must not take down the overlays of the capture that is still running.
  EXPECT_TRUE(shell_.window("screenshot-overlay-7"));

  // Unknown ids touch nothing; the first capture still cancels.
  auto missing = finalize("nope", 7, {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "screenshot_pending_capture_not_found");
  auto cancel_other = call("screenshot_cancel_region", Json{{"captureId", "nope"}},
                           screenshot_cancel_region_command);
  // Cancelling an unknown id succeeds with null, unlike finalising one, and the slot keeps the
  // first capture.
  ASSERT_TRUE(cancel_other);
  EXPECT_TRUE(cancel_other->is_null());
  EXPECT_TRUE(slot_->occupied());

  ASSERT_TRUE(call("screenshot_cancel_region", Json{{"captureId", first}},
                   screenshot_cancel_region_command));
  EXPECT_FALSE(slot_->occupied());
  EXPECT_FALSE(shell_.window("screenshot-overlay-7"));
  EXPECT_TRUE(visible("main"));
  // The finalise with the unknown id must have failed before it reached the screen.
  EXPECT_TRUE(screens_->grabs().empty());
}

TEST_F(ScreenshotCapture, FailuresLeaveNothingInFlightAndTheWindowsBack) {
  go_live("m");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<CommandResult(const std::string&)> act; // null: begin fails
    std::string error;
  };
  // The cases share one fixture and run in order. Monitor 9 stays removed after the third, so the
  // fourth works on monitor 7.
  const std::vector<Case> cases = {
      {"no monitors", [&] { screens_->fail_monitors("Failed to list the monitors: gone"); },
       nullptr, "Failed to list the monitors: gone"},
      {"overlay refused", [&] { shell_.fail_window_creation("no compositor"); }, nullptr,
       "Failed to create screenshot overlay: no compositor"},
      {"monitor unplugged", [&] { screens_->remove_monitor(9); },
       [&](const std::string& c) {
         // The monitor is already gone when begin runs; begin still succeeds with monitor 7, and
         // the missing id is noticed at finalise.
         return finalize(c, 9, {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
       },
       "Monitor 9 no longer present"},
      {"empty region", [] {},
       [&](const std::string& c) {
         // x = 4 logical is 8 physical at scale 2, beyond the image's 4 columns.
         return finalize(c, 7, {{"x", 4}, {"y", 0}, {"width", 1}, {"height", 1}});
       },
       "screenshot_region_empty"},
  };
  for (const Case& c : cases) {
    c.arrange();
    auto begun = call("screenshot_begin_capture", Json{{"meetingId", "m"}},
                      screenshot_begin_capture_command);
    CommandResult outcome = begun;
    // An empty function tests false, so for the first two cases the result of begin itself is the
    // outcome.
    if (c.act) {
      ASSERT_TRUE(begun) << c.name << ": " << begun.error().message;
      outcome = c.act(begun->get<std::string>());
    }
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().message, c.error) << c.name;
    EXPECT_FALSE(slot_->occupied()) << c.name;
    EXPECT_TRUE(visible("main")) << c.name;
    for (const std::string& label : shell_.window_labels())
      EXPECT_FALSE(label.starts_with(kOverlayPrefix)) << c.name << ": " << label;
    // Clears the injected failures, or the next case would stop in begin with the previous error.
    screens_->fail_monitors(std::nullopt);
    shell_.fail_window_creation(std::nullopt);
  }
  EXPECT_EQ(rows("SELECT count(*) FROM screenshot"), "0");
}

} // namespace
} // namespace vorma::app::screenshot
