/*
 * Adds up delivered samples and elapsed time over windows of at least two seconds, matches the
 * resulting rate to a standard one, and replaces the resampler once two windows in a row show the
 * same unexpected rate. DriftTracker carries all state between calls, so each lane needs its own.
 */
#include "app/audio_capture/rate_drift.h"

#include <cmath>

#include "vorma-core/log.h"

namespace vorma::app::audio_capture {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture::aec_runner";
constexpr double kWindowSeconds = 2.0;
constexpr double kStallSeconds = 0.11;
constexpr double kTolerance = 0.02;
constexpr std::uint8_t kConfirmationsNeeded = 2;

void clear_candidate(DriftTracker& t) {
  t.pending = false;
  t.confirmations = 0;
}

} // namespace

DriftTracker new_drift_tracker(double device_rate, bool stall_detection) {
  DriftTracker t;
  t.nominal = device_rate;
  t.stall_detection = stall_detection;
  return t;
}

void check_rate_drift(DriftTracker& t, StreamResampler& resampler, std::uint64_t delivered,
                      double elapsed_seconds, std::string_view name,
                      const ResamplerFactory& rebuild) {
  if (t.stall_detection) {
    if (delivered > 0) {
      t.dry_seconds = 0;
    } else {
      // Dry time runs on across window borders, so a pause that spans two windows can spoil both.
      t.dry_seconds += elapsed_seconds;
      if (t.dry_seconds >= kStallSeconds) t.stalled = true;
    }
  }
  t.window_samples += delivered;
  t.window_seconds += elapsed_seconds;
  if (t.window_seconds < kWindowSeconds) return;

  const double measured = static_cast<double>(t.window_samples) / t.window_seconds;
  t.window_samples = 0;
  t.window_seconds = 0;
  if (t.stalled) {
    // A pause in playback makes a low count that says nothing about the rate.
    t.stalled = false;
    clear_candidate(t);
    return;
  }

  std::uint32_t matched = 0;
  for (const std::uint32_t f : kStandardRates) {
    // The 2 % bands do not overlap: 44100 reaches up to 44982 and 48000 down to 47040, so at most
    // one rate matches.
    if (std::abs(measured - f) <= kTolerance * f) {
      matched = f;
      break;
    }
  }
  if (matched == 0 || std::abs(matched - t.nominal) <= kTolerance * t.nominal) {
    clear_candidate(t);
    return;
  }
  // With a nominal 48000, 88200 samples in 2.0 s measure 44100, which is 3900 off where 960 is
  // tolerated. The first such window lands here; a different match next time starts the count
  // again.
  if (!t.pending || t.candidate != matched) {
    t.pending = true;
    t.candidate = matched;
    t.confirmations = 1;
    return;
  }
  if (++t.confirmations < kConfirmationsNeeded) return;

  clear_candidate(t);
  log::warn(kTarget,
            "{} sample-rate drift: device delivering ~{:.0f} Hz, resampler built for {} Hz; "
            "rebuilding at {} Hz",
            name, measured, resampler.built_for(), matched);
  auto rebuilt = rebuild(static_cast<double>(matched));
  if (!rebuilt) {
    // The old resampler and nominal stay, so two windows later it is tried again.
    log::error(kTarget, "{} resampler rebuild failed: {}", name, rebuilt.error().message);
    return;
  }
  resampler = std::move(*rebuilt);
  // Changed only after a successful rebuild, so later windows are compared with the rate the
  // resampler really has.
  t.nominal = matched;
  if (matched < kStreamRate)
    log::warn(kTarget,
              "{} now delivering {} Hz, below the 16 kHz speech floor; speech detection will be "
              "degraded",
              name, matched);
}

} // namespace vorma::app::audio_capture
