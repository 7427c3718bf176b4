/*
 * Checks when a drift tracker replaces a resampler because the device delivers at a different rate
 * from the one it was built for. Most tests feed whole 2-second windows through run_window, which
 * splits a window's sample count into calls of check_rate_drift; the last test makes those calls
 * itself to reach the window's edges. Tracker and resampler are passed by reference and keep their
 * state between windows, so the order of windows is part of each case. Passing the factory in lets
 * one test make the rebuild fail.
 */
#include "app/audio_capture/rate_drift.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_capture {
namespace {

using vorma::testing::LogCapture;

// Sixteen of these add up to exactly 2.0, so the last step of run_window closes the window with no
// rounding error left over.
constexpr double kStep = 0.125; // seconds per loop iteration (exact in binary)

struct Window {
  double rate;      // samples per second the device delivers
  double pause = 0; // seconds of nothing delivered inside the window
  bool discontinuity = false;
};

// Runs one 2-second window through the tracker in 125 ms iterations.
void run_window(DriftTracker& t, StreamResampler& r, const Window& w, std::string_view name,
                const ResamplerFactory& rebuild) {
  // Must come before the steps: the last of them closes the window, and closing clears the stalled
  // flag.
  if (w.discontinuity) mark_window_stalled(t);
  const int steps = 16;
  const int dry = static_cast<int>(w.pause / kStep);
  // The window's whole count, spread over the steps that deliver.
  const auto total = static_cast<std::uint64_t>(w.rate * 2.0);
  // A pause leaves the total unchanged and only packs it into fewer steps. The measured rate is
  // then the same with or without a pause, and the pause alone decides the outcome.
  const auto live = static_cast<std::uint64_t>(steps - dry);
  std::uint64_t k = 0;
  for (int i = 0; i < steps; ++i) {
    const bool paused = i >= 4 && i < 4 + dry;
    std::uint64_t n = 0;
    if (!paused) {
      // Differences of running totals, so integer division loses nothing over the window. At 44100
      // the total is 88200 over 16 steps: the calls get 5512, 5513, 5512 and so on, and add up to
      // 88200. With one dry step it is 5880 in each of 15.
      n = (k + 1) * total / live - k * total / live;
      ++k;
    }
    check_rate_drift(t, r, n, kStep, name, rebuild);
  }
}

struct Case {
  const char* name;
  double device_rate;
  // On a system lane a 125 ms pause spoils the window; on a microphone lane the same window still
  // counts.
  bool system_lane;
  std::vector<Window> windows;
  std::vector<std::size_t> rebuilt_after; // windows (1-based) after which built_for changed
  double final_rate;
};

// A rebuild needs two windows in a row that point to the same standard rate. A window that fits
// the nominal rate or no standard rate, or is discarded, starts the count again. Against 48000,
// 47200 is 1.7% off and counts as nominal, while 46900 is 2.3% off but near no other standard
// rate.
TEST(RateDrift, RebuildsOnlyAfterTwoAgreeingWindows) {
  const std::vector<Case> cases = {
      {"two windows at 44.1k", 48000, false, {{44100}, {44100}}, {2}, 44100},
      {"one window is not enough", 48000, false, {{44100}}, {}, 48000},
      {"no standard rate in between",
       48000,
       false,
       {{44100}, {46900}, {44100}, {44100}},
       {4},
       44100},
      {"agreeing window in between",
       48000,
       false,
       {{44100}, {48000}, {44100}, {44100}},
       {4},
       44100},
      {"another rate becomes the candidate", 48000, false, {{44100}, {32000}, {32000}}, {3}, 32000},
      {"within 2% of nominal", 48000, false, {{47200}, {47200}, {47200}}, {}, 48000},
      {"46.9k matches nothing", 48000, false, {{46900}, {46900}, {46900}}, {}, 48000},
      {"drift upwards", 44100, false, {{48000}, {48000}}, {2}, 48000},
      {"system pause discards the window",
       48000,
       true,
       {{44100}, {44100, 0.125}, {44100}, {44100}},
       {4},
       44100},
      {"system without pause", 48000, true, {{44100}, {44100}}, {2}, 44100},
      {"discontinuity discards the window",
       48000,
       true,
       {{44100}, {44100, 0, true}, {44100}, {44100}},
       {4},
       44100},
      {"microphone has no stall detection", 48000, false, {{44100}, {44100, 0.125}}, {2}, 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = new_stream_resampler(c.device_rate);
    ASSERT_TRUE(r);
    auto tracker = new_drift_tracker(c.device_rate, c.system_lane);
    std::vector<std::size_t> rebuilt;
    for (std::size_t i = 0; i < c.windows.size(); ++i) {
      const double before = r->built_for();
      run_window(tracker, *r, c.windows[i], "Mic", new_stream_resampler);
      // A rebuild shows up as a changed built_for on the same object, because the new resampler is
      // put in through the reference.
      if (r->built_for() != before) rebuilt.push_back(i + 1);
    }
    EXPECT_EQ(rebuilt, c.rebuilt_after);
    EXPECT_EQ(r->built_for(), c.final_rate);
    // The nominal rate has to move with the resampler, or later windows would be judged against
    // the old one.
    EXPECT_EQ(tracker.nominal, c.final_rate);
    EXPECT_EQ(r->chunk(), resampler_chunk(c.final_rate));
  }
}

// The second case goes below 16 kHz and expects one more warning after the rebuild line. Line
// count, order, level and target are all compared.
TEST(RateDrift, RebuildLogsItsLinesAndKeepsPendingInput) {
  struct LineCase {
    double drift_to;
    std::vector<std::pair<log::Level, std::string>> lines;
  };
  const LineCase cases[] = {
      {44100,
       {{log::Level::Warn, "System sample-rate drift: device delivering ~44100 Hz, resampler "
                           "built for 48000 Hz; rebuilding at 44100 Hz"}}},
      {11025,
       {{log::Level::Warn, "System sample-rate drift: device delivering ~11025 Hz, resampler "
                           "built for 48000 Hz; rebuilding at 11025 Hz"},
        {log::Level::Warn, "System now delivering 11025 Hz, below the 16 kHz speech floor; "
                           "speech detection will be degraded"}}},
  };
  for (const auto& c : cases) {
    auto r = new_stream_resampler(48000);
    ASSERT_TRUE(r);
    auto tracker = new_drift_tracker(48000, true);
    LogCapture logs;
    run_window(tracker, *r, {c.drift_to}, "System", new_stream_resampler);
    run_window(tracker, *r, {c.drift_to}, "System", new_stream_resampler);
    ASSERT_EQ(r->built_for(), c.drift_to);
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].level, c.lines[i].first);
      EXPECT_EQ(lines[i].message, c.lines[i].second);
      EXPECT_EQ(lines[i].target, "vorma_app::audio_capture::aec_runner");
    }
    // The rebuilt resampler takes the device's samples on from where they wait.
    std::vector<float> pending(r->chunk() + 5, 0.0f);
    std::vector<float> out;
    resample_into(*r, pending, out);
    // The new chunk size is in force: at 44100 it is 882, so 887 samples leave 5. With the old
    // chunk of 960 nothing would have been consumed.
    EXPECT_EQ(pending.size(), 5u);
  }
}

TEST(RateDrift, FailedRebuildKeepsTheOldResamplerAndRetriesTwoWindowsLater) {
  auto r = new_stream_resampler(48000);
  ASSERT_TRUE(r);
  auto tracker = new_drift_tracker(48000, false);
  int attempts = 0;
  const ResamplerFactory failing = [&](double) -> Result<StreamResampler> {
    ++attempts;
    return fail("out of memory");
  };
  LogCapture logs;
  for (int i = 0; i < 4; ++i)
    run_window(tracker, *r, {44100}, "Mic", failing);
  // A third attempt would mean that the candidate rate outlived the failure and window 3 alone had
  // set off a retry.
  EXPECT_EQ(attempts, 2); // after windows 2 and 4
  EXPECT_EQ(r->built_for(), 48000);
  EXPECT_EQ(tracker.nominal, 48000);
  std::size_t errors = 0;
  // Lines of other levels are passed over, so only the failure message is counted.
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Error) {
      ++errors;
      EXPECT_EQ(line.message, "Mic resampler rebuild failed: out of memory");
    }
  EXPECT_EQ(errors, 2u);
}

// The calls add up to 1.5 + 0.06 + 0.06 + 0.5 = 2.12 seconds, which passes the 2-second limit in
// the last one.
TEST(RateDrift, WindowClosesAtTwoSecondsAndStartsAgain) {
  auto r = new_stream_resampler(48000);
  ASSERT_TRUE(r);
  auto t = new_drift_tracker(48000, true);
  check_rate_drift(t, *r, 1000, 1.5, "System");
  EXPECT_EQ(t.window_samples, 1000u);
  check_rate_drift(t, *r, 0, 0.06, "System");
  check_rate_drift(t, *r, 0, 0.06, "System"); // 120 ms dry: stalled
  EXPECT_TRUE(t.stalled);
  check_rate_drift(t, *r, 1000, 0.5, "System"); // closes the window
  EXPECT_EQ(t.window_samples, 0u);
  // The 0.12 seconds beyond the limit are dropped, not carried into the next window.
  EXPECT_EQ(t.window_seconds, 0.0);
  EXPECT_FALSE(t.stalled);
  EXPECT_EQ(t.dry_seconds, 0.0);
  EXPECT_FALSE(t.pending);
}

} // namespace
} // namespace vorma::app::audio_capture
