/*
 * Keeps the counters and signal levels of echo cancellation and turns them into log lines. The
 * caller writes most counters and levels straight into the public fields, while the note functions
 * count failures and warn about some of them. Heartbeat and report share one timer, so whichever
 * is logged first restarts the five seconds for both. Each line is built before the interval
 * values are cleared.
 */
#include "app/audio_capture/aec_diagnostics.h"

#include <algorithm>
#include <cmath>

#include "vorma-core/log.h"
#include "vorma-core/session_metrics.h"

namespace vorma::app::audio_capture {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture::aec_diagnostics";
constexpr auto kReportInterval = std::chrono::seconds(5);
constexpr auto kCaptureQuiet = std::chrono::seconds(1);

// A repeating failure is written at totals 1, 101, 201, ...
bool throttle_hit(std::uint64_t total) { return total % 100 == 1; }

// The age is given to one decimal: a last frame at 4.8 s seen at 5.0 s reads "0.2s ago".
std::string age_text(std::optional<DiagClock::time_point> last, DiagClock::time_point now) {
  if (!last) return "never";
  const double seconds = std::chrono::duration<double>(now - *last).count();
  return fmt::format("{:.1f}s ago", seconds);
}

// Level difference of two RMS values in dB; 0 unless both are audible.
double ratio_db(float numerator, float denominator) {
  // The floor avoids a division by zero and the logarithm of zero, so a silent side gives 0
  // instead of infinity. For 0.01 over 0.1 the result is -20 dB.
  if (numerator <= 1e-10f || denominator <= 1e-10f) return 0.0;
  return 20.0 * std::log10(static_cast<double>(numerator) / static_cast<double>(denominator));
}

} // namespace

float frame_rms(std::span<const float> frame) {
  if (frame.empty()) return 0.0f;
  // Summing in double keeps small squares from being lost as the total grows.
  double sum = 0;
  for (const float s : frame)
    sum += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(frame.size())));
}

void update_signal_stats(SignalStats& stats, std::span<const float> frame) {
  if (frame.empty()) return;
  float peak = 0;
  for (const float s : frame)
    peak = std::max(peak, std::abs(s));
  // The two maxima are kept apart and may come from different frames: a short click can set the
  // peak while a steady tone sets the RMS.
  stats.rms_max = std::max(stats.rms_max, frame_rms(frame));
  stats.peak_max = std::max(stats.peak_max, peak);
  if (peak > 1e-6f) ++stats.nonzero_frames;
}

std::string stats_text(const SignalStats& system, const SignalStats& render) {
  return fmt::format("sys_rms_max={:.6f}, sys_peak_max={:.6f}, sys_nonzero_frames={}, "
                     "render_rms_max={:.6f}, render_peak_max={:.6f}, render_nonzero_frames={}",
                     system.rms_max, system.peak_max, system.nonzero_frames, render.rms_max,
                     render.peak_max, render.nonzero_frames);
}

void AecDiagnostics::note_render_error(std::string_view error) {
  // The count goes up before the test, so the very first failure is logged as total 1.
  if (throttle_hit(++render_errors))
    log::warn(kTarget, "AEC render error ({} total): {}", render_errors, error);
}

void AecDiagnostics::note_capture_error(std::string_view error) {
  if (throttle_hit(++capture_errors))
    log::warn(kTarget, "AEC capture error ({} total): {}", capture_errors, error);
}

void AecDiagnostics::note_no_output() {
  if (throttle_hit(++unproduced))
    log::warn(kTarget, "AEC pipeline produced no output — {} zero-filled frames total", unproduced);
}

std::string AecDiagnostics::heartbeat_text(DiagClock::time_point now) const {
  return fmt::format("AEC heartbeat: render={} (last {}), capture={} (last {}), {}", render_frames,
                     age_text(last_render, now), capture_frames, age_text(last_capture, now),
                     stats_text(system_stats, render_stats));
}

std::string AecDiagnostics::report_text(std::uint64_t sys_drops, std::uint64_t mic_drops,
                                        int line_ms, float system_gain_db) const {
  // Both ratios are output over input: atten is negative when the canceller made the signal
  // quieter, and agc_gain compares the final output with the canceller's output.
  return fmt::format(
      "AEC: render={}, capture={}, sys_drops={}, mic_drops={}, erle={:.1f}dB, erl={:.1f}dB, "
      "delay={}ms, line={}ms, mic_pre={:.4f}, agc_pre={:.4f}, mic_post={:.4f}, atten={:.1f}dB, "
      "agc_gain={:.1f}dB, out_peak_max={:.4f}, {}, sys_gain={:.1f}dB, unproduced={}, "
      "render_errs={}, capture_errs={}",
      render_frames, capture_frames, sys_drops, mic_drops, echo.erle, echo.erl, echo.delay_ms,
      line_ms, mic_pre, agc_pre, mic_post, ratio_db(agc_pre, mic_pre), ratio_db(mic_post, agc_pre),
      out_peak_max, stats_text(system_stats, render_stats), system_gain_db, unproduced,
      render_errors, capture_errors);
}

bool AecDiagnostics::heartbeat_check(DiagClock::time_point now) {
  if (now - report_timer < kReportInterval) return false;
  // Returning here leaves the timer alone, so the next pass tries again. With the last capture at
  // 4.5 s, a check at 5.0 s is silent and one at 5.5 s logs.
  if (last_capture && now - *last_capture < kCaptureQuiet) return false;
  log::info(kTarget, "{}", heartbeat_text(now));
  start_interval(now);
  return true;
}

bool AecDiagnostics::report_check(DiagClock::time_point now, const metrics::SessionMetrics& metrics,
                                  int line_ms, float system_gain_db) {
  // There is no quiet check here, as this is called after a capture frame; it uses the same timer
  // as the heartbeat.
  if (now - report_timer < kReportInterval) return false;
  const auto sys_drops = metrics.stage_drops(metrics::Stage::SysAecPcm);
  const auto mic_drops = metrics.stage_drops(metrics::Stage::MicAecPcm);
  log::info(kTarget, "{}", report_text(sys_drops, mic_drops, line_ms, system_gain_db));
  start_interval(now);
  return true;
}

// Clears only what is measured per interval. Totals, last frame times and the latest levels stay,
// so later lines still show them.
void AecDiagnostics::start_interval(DiagClock::time_point now) {
  system_stats = {};
  render_stats = {};
  out_peak_max = 0;
  report_timer = now;
}

} // namespace vorma::app::audio_capture
