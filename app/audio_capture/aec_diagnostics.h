// Health bookkeeping of the echo-cancellation thread: running frame and error
// counts, signal statistics of both lanes, and the throttled error lines, the
// five-second report and the heartbeat that let a log reader tell whether
// audio flows and whether the canceller works. Log lines only; single-threaded.
//
//   AecDiagnostics diag(steady_clock::now());
//   update_signal_stats(diag.render_stats, frame);
//   diag.heartbeat_check(now);                                  // every loop pass
//   diag.report_check(now, metrics, line_ms, gain_db);          // every capture frame
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorma::metrics {
class SessionMetrics;
}

namespace vorma::app::audio_capture {

using DiagClock = std::chrono::steady_clock;

// The canceller's echo metrics as the report shows them.
//   erl      echo return loss: how much quieter the echo is than the far end, dB
//   erle     echo return loss enhancement: how much the canceller removed, dB
//   delay_ms the canceller's own estimate of the echo delay, ms
struct EchoMetrics {
  double erl = 0;
  double erle = 0;
  int delay_ms = 0;
};

// Per report interval: the loudest frame, the largest sample, frames not silent.
struct SignalStats {
  float rms_max = 0;
  float peak_max = 0;
  std::uint64_t nonzero_frames = 0;
};

// Folds one frame in: a frame whose peak exceeds 1e-6 counts as non-zero.
// An empty frame changes nothing.
void update_signal_stats(SignalStats& stats, std::span<const float> frame);

// RMS (square root of the mean square) of a frame; 0 for an empty one.
float frame_rms(std::span<const float> frame);

// "sys_rms_max=..., ..., render_nonzero_frames=..." of both periodic lines.
std::string stats_text(const SignalStats& system, const SignalStats& render);

class AecDiagnostics {
public:
  explicit AecDiagnostics(DiagClock::time_point start) : report_timer(start) {}

  // Each counts the failure and warns at totals 1, 101, 201, ...
  void note_render_error(std::string_view error);
  void note_capture_error(std::string_view error);
  void note_no_output();

  // Once per main-loop pass: when 5 s have passed since the last report and the
  // microphone has been quiet for at least 1 s (or never delivered), logs the
  // heartbeat and starts a new interval. Returns whether it logged.
  bool heartbeat_check(DiagClock::time_point now);
  // After each successful capture frame: every 5 s logs the report with the
  // queue drops read from `metrics`, the capture delay line in ms and the
  // current system-lane gain, and starts a new interval. Returns whether it logged.
  bool report_check(DiagClock::time_point now, const metrics::SessionMetrics& metrics, int line_ms,
                    float system_gain_db);

  // The texts of the two periodic lines, for the given clock reading / inputs.
  std::string heartbeat_text(DiagClock::time_point now) const;
  std::string report_text(std::uint64_t sys_drops, std::uint64_t mic_drops, int line_ms,
                          float system_gain_db) const;

  // Never reset.
  std::uint64_t render_frames = 0;
  std::uint64_t capture_frames = 0;
  std::uint64_t render_errors = 0;
  std::uint64_t capture_errors = 0;
  std::uint64_t unproduced = 0;
  std::optional<DiagClock::time_point> last_render;
  std::optional<DiagClock::time_point> last_capture;

  // Latest values.
  float out_peak_max = 0; // since the last report
  float mic_pre = 0;      // capture frame before the canceller
  float agc_pre = 0;      // canceller output as tapped before any later stage
  float mic_post = 0;     // output frame
  EchoMetrics echo;       // 0 until the canceller reports

  SignalStats system_stats; // system lane frames, after gain
  SignalStats render_stats; // render (far-end) frames, before gain
  DiagClock::time_point report_timer;

private:
  void start_interval(DiagClock::time_point now);
};

} // namespace vorma::app::audio_capture
