/*
 * Tests the echo-cancellation diagnostics through their log lines and texts. Time is passed in as
 * plain values, so intervals of several seconds are tested without waiting. A log capture collects
 * what is written, and the tests compare whole lines or telling parts of them, then check which
 * fields were cleared and which kept.
 */
#include "app/audio_capture/aec_diagnostics.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "vorma-core/session_metrics.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_capture {
namespace {

using namespace std::chrono_literals;
using vorma::testing::LogCapture;

// Must equal the target used by the code under test, or the filter below finds no lines.
constexpr std::string_view kTarget = "vorma_app::audio_capture::aec_diagnostics";

// Keeps only the messages logged under this target, in order, so lines from elsewhere do not
// disturb the counts.
std::vector<std::string> messages(const LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& line : logs.lines())
    if (line.target == kTarget) out.push_back(line.message);
  return out;
}

TEST(SignalStats, FoldsFramesAndIgnoresSilenceAndEmptyFrames) {
  SignalStats stats;
  update_signal_stats(stats, std::vector<float>{});
  EXPECT_EQ(stats.nonzero_frames, 0u);
  // At 1e-7 each sample lies below the 1e-6 limit, so the frame is not counted, though its tiny
  // level still enters the maxima.
  update_signal_stats(stats, std::vector<float>(160, 1e-7f)); // below the non-zero floor
  EXPECT_EQ(stats.nonzero_frames, 0u);
  update_signal_stats(stats, std::vector<float>{0.5f, -0.5f, 0.5f, -0.5f});
  // This frame has the higher peak but the lower RMS, so the expected maxima come from two
  // different frames.
  update_signal_stats(stats, std::vector<float>{0.1f, -0.9f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(stats.rms_max, 0.5f); // 0.5 beats sqrt(0.82/4) ~ 0.453
  EXPECT_FLOAT_EQ(stats.peak_max, 0.9f);
  EXPECT_EQ(stats.nonzero_frames, 2u);
}

TEST(SignalStats, TextCarriesBothLanesWithSixDecimals) {
  // The values are exact in binary, so six decimals print without rounding.
  SignalStats sys{0.25f, 0.5f, 3}, render{0.125f, 1.0f, 7};
  EXPECT_EQ(stats_text(sys, render),
            "sys_rms_max=0.250000, sys_peak_max=0.500000, sys_nonzero_frames=3, "
            "render_rms_max=0.125000, render_peak_max=1.000000, render_nonzero_frames=7");
}

// Describes one kind of failure: how to raise it, which counter it moves, and the first and third
// warnings expected.
struct ThrottleCase {
  const char* name;
  std::function<void(AecDiagnostics&)> note;
  std::function<std::uint64_t(const AecDiagnostics&)> count;
  std::string first, third;
};

TEST(AecDiagnosticsErrors, RepeatedFailuresWarnAtTotalsOne101And201) {
  const std::vector<ThrottleCase> cases = {
      {"render", [](AecDiagnostics& d) { d.note_render_error("boom"); },
       [](const AecDiagnostics& d) { return d.render_errors; }, "AEC render error (1 total): boom",
       "AEC render error (201 total): boom"},
      {"capture", [](AecDiagnostics& d) { d.note_capture_error("bad"); },
       [](const AecDiagnostics& d) { return d.capture_errors; }, "AEC capture error (1 total): bad",
       "AEC capture error (201 total): bad"},
      {"no output", [](AecDiagnostics& d) { d.note_no_output(); },
       [](const AecDiagnostics& d) { return d.unproduced; },
       "AEC pipeline produced no output — 1 zero-filled frames total",
       "AEC pipeline produced no output — 201 zero-filled frames total"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    AecDiagnostics diag(DiagClock::now());
    // 205 failures pass the totals 1, 101 and 201 and stop well before 301, so exactly three lines
    // are due.
    for (int i = 0; i < 205; ++i)
      c.note(diag);
    // The counter includes the failures that were not logged.
    EXPECT_EQ(c.count(diag), 205u);
    const auto lines = messages(logs);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], c.first);
    EXPECT_NE(lines[1].find("101"), std::string::npos);
    EXPECT_EQ(lines[2], c.third);
    // This loop goes over the unfiltered lines, so a line at another level under any target would
    // fail too.
    for (const auto& line : logs.lines())
      EXPECT_EQ(line.level, log::Level::Warn);
  }
}

// Shares a fixed start time, a diagnostics object whose interval begins there, and a log capture.
class AecHeartbeat : public ::testing::Test {
protected:
  // A fixed point well above the clock's zero; the tests add offsets to it and never read the real
  // clock.
  DiagClock::time_point t0 = DiagClock::time_point{} + 1000s;
  AecDiagnostics diag{t0};
  LogCapture logs;
};

TEST_F(AecHeartbeat, NoCaptureEverReadsNeverAndResetsTheInterval) {
  diag.render_frames = 42;
  // 200 ms before the check at 5 s, which gives the "0.2s ago" expected below.
  diag.last_render = t0 + 4800ms;
  update_signal_stats(diag.render_stats, std::vector<float>{0.5f, -0.5f});
  diag.out_peak_max = 0.7f;

  // One millisecond short of the interval; the limit itself, at exactly 5 s, already logs.
  EXPECT_FALSE(diag.heartbeat_check(t0 + 4999ms));
  ASSERT_TRUE(diag.heartbeat_check(t0 + 5s));
  const auto lines = messages(logs);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "AEC heartbeat: render=42 (last 0.2s ago), capture=0 (last never), "
                      "sys_rms_max=0.000000, sys_peak_max=0.000000, sys_nonzero_frames=0, "
                      "render_rms_max=0.500000, render_peak_max=0.500000, "
                      "render_nonzero_frames=1");
  // Logging cleared the interval values, while the running frame count below is kept.
  EXPECT_EQ(diag.render_stats.nonzero_frames, 0u);
  EXPECT_EQ(diag.out_peak_max, 0.0f);
  EXPECT_EQ(diag.render_frames, 42u); // counters stay
  // The interval now starts at 5 s, so 9 s is only 4 s in and 10 s is due again.
  EXPECT_FALSE(diag.heartbeat_check(t0 + 9s));
  EXPECT_TRUE(diag.heartbeat_check(t0 + 10s));
}

TEST_F(AecHeartbeat, StalledMicrophoneShowsItsAgeButFlowingOneStaysQuiet) {
  diag.capture_frames = 9;
  diag.last_capture = t0 + 4500ms;
  EXPECT_FALSE(diag.heartbeat_check(t0 + 5s)); // 0.5 s old: audio flows
  // The failed check did not restart the interval. The capture is now exactly 1.0 s old, which
  // already counts as quiet.
  EXPECT_TRUE(diag.heartbeat_check(t0 + 5500ms));
  const auto lines = messages(logs);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("render=0 (last never), capture=9 (last 1.0s ago)"), std::string::npos);
}

// Levels and echo metrics for one report, with the stretch of text that depends on them.
struct ReportCase {
  const char* name;
  float mic_pre, agc_pre, mic_post;
  EchoMetrics echo;
  std::string expected_middle;
};

// The echo values are listed as erl, erle, delay, while the text prints erle first: 12.0, 23.5, 48
// becomes erle=23.5dB, erl=12.0dB, delay=48ms. Dropping from 0.1 to 0.01 gives atten=-20.0dB, and
// a silent output gives agc_gain 0.0 dB because the ratio needs both levels above the floor.
TEST(AecReport, TextFromGivenMetrics) {
  const std::vector<ReportCase> cases = {
      {"silence",
       0.0f,
       0.0f,
       0.0f,
       {},
       "erle=0.0dB, erl=0.0dB, delay=0ms, line=0ms, mic_pre=0.0000, agc_pre=0.0000, "
       "mic_post=0.0000, atten=0.0dB, agc_gain=0.0dB"},
      {"cancelling",
       0.1f,
       0.01f,
       0.01f,
       {12.0, 23.5, 48},
       "erle=23.5dB, erl=12.0dB, delay=48ms, line=0ms, mic_pre=0.1000, agc_pre=0.0100, "
       "mic_post=0.0100, atten=-20.0dB, agc_gain=0.0dB"},
      {"output silent",
       0.2f,
       0.2f,
       0.0f,
       {-3.0, 0.0, 0},
       "erle=0.0dB, erl=-3.0dB, delay=0ms, line=0ms, mic_pre=0.2000, agc_pre=0.2000, "
       "mic_post=0.0000, atten=0.0dB, agc_gain=0.0dB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t0 = DiagClock::now();
    AecDiagnostics diag(t0);
    diag.mic_pre = c.mic_pre;
    diag.agc_pre = c.agc_pre;
    diag.mic_post = c.mic_post;
    diag.echo = c.echo;
    // Built directly, without the timer or a log; drops, line delay and gain are zero so that only
    // the case's own values vary.
    const auto text = diag.report_text(0, 0, 0, 0.0f);
    EXPECT_NE(text.find(c.expected_middle), std::string::npos) << text;
  }
}

TEST(AecReport, EveryFiveSecondsWithQueueDropsAndResetsTheInterval) {
  LogCapture logs;
  metrics::SessionMetrics metrics;
  // Two system drops against one microphone drop, so swapped lanes would show in the text.
  metrics.record_drop(metrics::Stage::SysAecPcm);
  metrics.record_drop(metrics::Stage::SysAecPcm);
  metrics.record_drop(metrics::Stage::MicAecPcm);
  const auto t0 = DiagClock::time_point{} + 50s;
  AecDiagnostics diag(t0);
  // Each counter gets a different value, so a mix-up in the long argument list changes the
  // expected line.
  diag.render_frames = 500;
  diag.capture_frames = 499;
  diag.unproduced = 1;
  diag.render_errors = 2;
  diag.capture_errors = 3;
  diag.out_peak_max = 0.5f;

  EXPECT_FALSE(diag.report_check(t0 + 4s, metrics, 0, 6.0f));
  ASSERT_TRUE(diag.report_check(t0 + 5s, metrics, 0, 6.0f));
  const auto lines = messages(logs);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "AEC: render=500, capture=499, sys_drops=2, mic_drops=1, erle=0.0dB, erl=0.0dB, "
            "delay=0ms, line=0ms, mic_pre=0.0000, agc_pre=0.0000, mic_post=0.0000, "
            "atten=0.0dB, agc_gain=0.0dB, out_peak_max=0.5000, sys_rms_max=0.000000, "
            "sys_peak_max=0.000000, sys_nonzero_frames=0, render_rms_max=0.000000, "
            "render_peak_max=0.000000, render_nonzero_frames=0, sys_gain=6.0dB, unproduced=1, "
            "render_errs=2, capture_errs=3");
  EXPECT_EQ(diag.out_peak_max, 0.0f);
  // The new interval starts at the time passed in, not at the old start plus five seconds.
  EXPECT_EQ(diag.report_timer, t0 + 5s);
  // No capture was ever noted, so the quiet rule would allow a heartbeat; only the shared timer, 4
  // s in, holds it back.
  EXPECT_FALSE(diag.heartbeat_check(t0 + 9s)); // the report restarted the interval
}

} // namespace
} // namespace vorma::app::audio_capture
