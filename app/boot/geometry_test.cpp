/*
 * Checks the placement functions against hand-made monitors, so no display is needed. Table-driven
 * suites cover size fitting, saved frames and overlap, each row naming its input and expected
 * result; plain tests cover centring, rounding and the choice of the primary monitor. Where
 * logging is part of the behaviour, a LogCapture made before the call collects the lines to
 * compare.
 */
#include "app/boot/geometry.h"

#include <cmath>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::boot {
namespace {

using shell::Frame;
using shell::Monitor;
using vorma::testing::LogCapture;

// Takes the full bounds and the work area separately, for tests where the two must differ; the
// shorter overload uses one rectangle for both.
Monitor monitor(Frame bounds, Frame work, double scale = 1.0) {
  return Monitor{"test", bounds, work, scale};
}
Monitor monitor(Frame bounds, double scale = 1.0) { return monitor(bounds, bounds, scale); }

// One row of the fitting table; `clamp_logged` is true exactly where `fitted` is smaller than
// `wanted` on some axis.
struct FitCase {
  const char* name;
  Frame work;
  double scale;
  LogicalSize wanted;
  LogicalSize fitted;
  bool clamp_logged;
};

class FitWindowSize : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitWindowSize, ShrinksToThePrimaryWorkAreaLessTheMargin) {
  const FitCase& c = GetParam();
  LogCapture logs;
  // The full bounds are far larger than any row's work area, so a fit that measured the bounds
  // would not shrink and the clamped rows would fail.
  const Result<std::optional<Monitor>> primary = monitor({0, 0, 4000, 4000}, c.work, c.scale);
  EXPECT_EQ(fit_window_size(primary, c.wanted), c.fitted);
  EXPECT_EQ(logs.contains("Window size clamped to fit monitor"), c.clamp_logged);
}

// ScaledWorkArea: 2560×1400 at scale 2 is 1280×700, less the margin 1248×668, so only the height
// shrinks. TinyWorkAreaGivesZero: 20 - 32 is negative and becomes 0, while 600 - 32 = 568 still
// holds the wanted 480.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitWindowSize,
    ::testing::Values(
        FitCase{"SmallLaptop", {0, 0, 1366, 728}, 1.0, {1240, 760}, {1240, 696}, true},
        FitCase{"FullHd", {0, 0, 1920, 1040}, 1.0, {1240, 760}, {1240, 760}, false},
        FitCase{"ScaledWorkArea", {0, 0, 2560, 1400}, 2.0, {1240, 760}, {1240, 668}, true},
        FitCase{"ZeroScaleCountsAsOne", {0, 0, 1366, 728}, 0.0, {1240, 760}, {1240, 696}, true},
        FitCase{"NotANumberScaleCountsAsOne",
                {0, 0, 1366, 728},
                std::nan(""),
                {1240, 760},
                {1240, 696},
                true},
        FitCase{"TinyWorkAreaGivesZero", {0, 0, 20, 600}, 1.0, {540, 480}, {0, 480}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both cases return the wanted size and differ only in the log: no monitor is silent, a failed
// query leaves one warning carrying the error's message.
TEST(FitWindowSize, KeepsTheWantedSizeWithoutAPrimaryMonitor) {
  LogCapture logs;
  EXPECT_EQ(fit_window_size(Result<std::optional<Monitor>>(std::nullopt), {1240, 760}),
            (LogicalSize{1240, 760}));
  EXPECT_TRUE(logs.lines().empty());

  EXPECT_EQ(fit_window_size(Result<std::optional<Monitor>>(fail("no display")), {1240, 760}),
            (LogicalSize{1240, 760}));
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Warn);
  EXPECT_EQ(logs.lines()[0].target, "vorma_app::boot::geometry");
  EXPECT_EQ(logs.lines()[0].message, "primary_monitor() failed; skipping window clamp: no display");
}

TEST(FitWindowSize, LogsTheWantedAndTheClampedSize) {
  LogCapture logs;
  (void)fit_window_size(Result<std::optional<Monitor>>(monitor({0, 0, 1366, 728})), {1240, 760});
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Info);
  // Pins the exact text, including that whole sizes are printed without a fraction.
  EXPECT_EQ(logs.lines()[0].message,
            "Window size clamped to fit monitor: desired=1240×760, clamped=1240×696");
}

// `saved` lists width, height, x, y in that order, whereas a Frame lists x and y first; swapping
// them would still compile.
struct SavedCase {
  const char* name;
  SavedWindowState saved;
  std::vector<Monitor> monitors;
  std::optional<LogicalFrame> frame;
};

class SavedFrame : public ::testing::TestWithParam<SavedCase> {};

TEST_P(SavedFrame, IsUsedOnlyWithACornerOnAMonitorOfOneScale) {
  const SavedCase& c = GetParam();
  EXPECT_EQ(saved_frame_on_monitors(c.saved, c.monitors), c.frame);
}

// Two equal monitors side by side, meeting at x = 1920.
const Monitor kLeft = monitor({0, 0, 1920, 1080});
const Monitor kRight = monitor({1920, 0, 1920, 1080});

// OnlyBottomRightCornerOnScreen puts that corner at (100, 100), since -300 + 400 and -200 + 300
// both give 100. CornersAroundTheMonitor has its corners at x -500 and 2500, y -500 and 1500, all
// outside 1920×1080. RightEdgeIsOutside starts at x = 1920, the first column past the monitor.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavedFrame,
    ::testing::Values(
        SavedCase{"ScaledMonitor",
                  {1600, 1000, 100, 100},
                  {monitor({0, 0, 2560, 1440}, 1.25)},
                  LogicalFrame{1280, 800, 80, 80}},
        SavedCase{"OnlyBottomRightCornerOnScreen",
                  {400, 300, -300, -200},
                  {kLeft},
                  LogicalFrame{400, 300, -300, -200}},
        // The middle of the frame lies on the monitor, but no corner does.
        SavedCase{"CornersAroundTheMonitor", {3000, 2000, -500, -500}, {kLeft}, std::nullopt},
        SavedCase{"RightEdgeIsOutside", {100, 100, 1920, 0}, {kLeft}, std::nullopt},
        SavedCase{"SecondMonitor",
                  {800, 600, 2000, 100},
                  {kLeft, kRight},
                  LogicalFrame{800, 600, 2000, 100}},
        SavedCase{"MixedScales",
                  {800, 600, 100, 100},
                  {monitor({0, 0, 1920, 1080}, 1.0), monitor({1920, 0, 2880, 1620}, 1.5)},
                  std::nullopt},
        SavedCase{"ZeroWidth", {0, 600, 100, 100}, {kLeft}, std::nullopt},
        SavedCase{"ZeroHeight", {800, 0, 100, 100}, {kLeft}, std::nullopt},
        SavedCase{"NoMonitors", {800, 600, 100, 100}, {}, std::nullopt},
        // Only the right-hand corners are on the monitor, and only because
        // x + width wraps around at 32 bits to 50.
        SavedCase{"WrappedCornerCounts",
                  {4294965346u, 100, 2000, 10},
                  {kLeft},
                  LogicalFrame{4294965346.0, 100, 2000, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CentredInWorkArea, CentresInLogicalUnitsOfThePrimaryMonitor) {
  // The vertical offset shows that the work area is used: (1040 - 760) / 2 = 140, where the full
  // height of 1080 would give 160.
  EXPECT_EQ(centred_in_work_area(monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}), {1240, 760}),
            (LogicalFrame{1240, 760, 340, 140}));
  // At scale 2 the area starts at (960, 20) and measures 1280×700, which leaves 20 and 50 on each
  // side of a 1240×600 window.
  EXPECT_EQ(centred_in_work_area(monitor({1920, 0, 2560, 1440}, {1920, 40, 2560, 1400}, 2.0),
                                 {1240, 600}),
            (LogicalFrame{1240, 600, 960 + 20, 20 + 50}));
  // A window larger than the work area keeps its corner.
  EXPECT_EQ(centred_in_work_area(monitor({0, 0, 800, 600}), {1240, 760}),
            (LogicalFrame{1240, 760, 0, 0}));
}

struct OnScreenCase {
  const char* name;
  Frame window;
  bool overlaps;
};

class OverlapsAnyMonitor : public ::testing::TestWithParam<OnScreenCase> {};

TEST_P(OverlapsAnyMonitor, TestsTheFullBounds) {
  const OnScreenCase& c = GetParam();
  // The first monitor's work area ends at 1040 but its bounds at 1080, so InTheTaskbar, at y =
  // 1050, overlaps only if the full bounds are tested.
  const std::vector<Monitor> monitors{monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}), kRight};
  EXPECT_EQ(overlaps_any_monitor(c.window, monitors), c.overlaps);
}

// A window 800 wide at x = -800 ends at 0 and only touches; at -799 one column is on screen.
// FarOff has a right edge beyond 32 bits, which would turn negative if the sum wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlapsAnyMonitor,
    ::testing::Values(OnScreenCase{"Inside", {100, 100, 800, 600}, true},
                      OnScreenCase{"InTheTaskbar", {100, 1050, 800, 600}, true},
                      OnScreenCase{"SecondMonitor", {3000, 10, 800, 600}, true},
                      OnScreenCase{"UnpluggedMonitor", {5000, 5000, 1000, 600}, false},
                      OnScreenCase{"TouchingTheLeftEdge", {-800, 0, 800, 600}, false},
                      OnScreenCase{"OneColumnOn", {-799, 0, 800, 600}, true},
                      OnScreenCase{"BelowTheBottom", {0, 1080, 800, 600}, false},
                      OnScreenCase{"FarOff", {INT32_MAX - 10, 0, 800, 600}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CentredPosition, CentresInPhysicalPixels) {
  EXPECT_EQ(centred_position({0, 0, 1920, 1040}, 1000, 600), (PhysicalPoint{460, 220}));
  // Odd sizes leave halves: 1920 + 919 / 2 = 2379.5 and 40 + 439 / 2 = 259.5, both rounded up.
  EXPECT_EQ(centred_position({1920, 40, 1920, 1040}, 1001, 601), (PhysicalPoint{2380, 260}));
  EXPECT_EQ(centred_position({0, 0, 800, 600}, 1000, 700), (PhysicalPoint{0, 0}));
}

TEST(RoundToI32, RoundsHalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(round_to_i32(459.5), 460);
  EXPECT_EQ(round_to_i32(-459.5), -460);
  EXPECT_EQ(round_to_i32(1e12), INT32_MAX);
  EXPECT_EQ(round_to_i32(-1e12), INT32_MIN);
  EXPECT_EQ(round_to_i32(std::nan("")), 0);
}

// The right-hand monitor is listed first on purpose: the choice follows list order, not position
// on the desktop.
TEST(PrimaryMonitor, IsTheFirstListed) {
  EXPECT_FALSE(primary_monitor({}).has_value());
  const std::vector<Monitor> monitors{kRight, kLeft};
  EXPECT_EQ(primary_monitor(monitors)->frame, kRight.frame);
}

} // namespace
} // namespace vorma::app::boot
