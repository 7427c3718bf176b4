// Watches how many samples a lane's device really delivers per second and,
// when it settles on a standard rate other than the one its resampler was
// built for (two 2-second windows in a row), rebuilds the resampler.
//
//   DriftTracker mic = new_drift_tracker(48000.0, /*stall_detection=*/false);
//   check_rate_drift(mic, mic_resampler, delivered, elapsed_seconds, "Mic");
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/audio_capture/resampler.h"
#include "vorma-core/error.h"

namespace vorma::app::audio_capture {

// The standard rates, in the order a measured rate is matched against them.
inline constexpr std::array<std::uint32_t, 15> kStandardRates = {
    8000,  11025, 12000, 16000,  22050,  24000,  32000, 44100,
    48000, 88200, 96000, 176400, 192000, 352800, 384000};

struct DriftTracker {
  bool pending = false; // a candidate rate waits for confirmation
  std::uint32_t candidate = 0;
  double nominal = 0; // the rate the lane's resampler is built for
  std::uint64_t window_samples = 0;
  double window_seconds = 0;
  double dry_seconds = 0;       // time since the device last delivered anything
  bool stall_detection = false; // the system lane: playback may pause
  bool stalled = false;         // the current window is not to be trusted
  std::uint8_t confirmations = 0;
};

DriftTracker new_drift_tracker(double device_rate, bool stall_detection);

// The current window cannot be trusted (the system stream reported a
// discontinuity or was reopened): it is discarded when it closes.
inline void mark_window_stalled(DriftTracker& tracker) { tracker.stalled = true; }

// Builds the replacement resampler; tests pass one that fails.
using ResamplerFactory = std::function<Result<StreamResampler>(double rate)>;

// One loop iteration of a lane: `delivered` device samples in `elapsed_seconds`.
// May replace `resampler` (its buffered audio goes; the caller's pending input
// stays). `name` is "Mic" or "System" in the log lines.
void check_rate_drift(DriftTracker& tracker, StreamResampler& resampler, std::uint64_t delivered,
                      double elapsed_seconds, std::string_view name,
                      const ResamplerFactory& rebuild = new_stream_resampler);

} // namespace vorma::app::audio_capture
