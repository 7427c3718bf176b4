// The fake keeps the real screen system's contract where app tests rely on it.
#include "platform/screen/testing/fake_screen.h"

#include <gtest/gtest.h>

namespace vorma::screen::testing {
namespace {

TEST(FakeScreen, UnpluggedMonitorFailsLikeTheRealOne) {
  FakeScreenSystem screens;
  Monitor monitor;
  monitor.id = 71;
  monitor.width = 3;
  monitor.height = 2;
  screens.add_monitor(monitor, solid_image(3, 2, {1, 2, 3, 255}));
  auto image = screens.grab(71);
  ASSERT_TRUE(image);
  // 3 x 2 pixels of 4 bytes make 24; index 4 is the red byte of the second pixel, which shows that
  // the colour repeats per pixel.
  EXPECT_EQ(image->pixels.size(), 3u * 2 * 4);
  EXPECT_EQ(image->pixels[4], 1);

  screens.remove_monitor(71);
  EXPECT_TRUE(screens.monitors()->empty());
  auto gone = screens.grab(71);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Monitor 71 no longer present");
  // The failed grab is listed too, because the fake records the id before it looks for the
  // monitor.
  EXPECT_EQ(screens.grabs(), (std::vector<std::uint32_t>{71, 71}));
}

TEST(FakeScreen, RecognizerGivesItsTextOrItsFailure) {
  FakeTextRecognizer recognizer("Agenda");
  EXPECT_EQ(recognizer.recognise(solid_image(1, 1, {0, 0, 0, 255})).value(), "Agenda");
  recognizer.fail_with("tesseract could not read the image");
  auto failed = recognizer.recognise({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "tesseract could not read the image");
  // The count is 2 because recognise() stores the image before it checks for a set failure, so the
  // empty image of the failed call is included.
  EXPECT_EQ(recognizer.seen().size(), 2u);
}

} // namespace
} // namespace vorma::screen::testing
