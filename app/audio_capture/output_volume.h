// The system boost: how many dB the system lane must be raised to undo the
// output volume when the loop-back of an output carries the attenuated signal.
// A tracker judges from one-second windows whether the captured level follows
// the volume and publishes the boost into the shared cell.
//
//   auto tracking = start_output_volume_tracking(audio, sink_id, cells.system_boost_db);
//   if (tracking) (*tracking)->evaluate(largest_captured_magnitude);  // after each wake-up
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_system.h"
#include "vorma-core/error.h"

namespace vorma::app::audio_capture {

// What the tracking believes about the captured level.
struct VolumeVerdict {
  enum class Kind : std::uint8_t { Unverified, FollowsApi, Unattenuated, Measured };
  Kind kind = Kind::Unverified;
  float measured_db = 0.0f; // Measured only: the attenuation found, dB <= 0

  static VolumeVerdict measured(float db) { return {Kind::Measured, db}; }
  bool operator==(const VolumeVerdict&) const = default;
};

// "Unverified", "FollowsApi", "Unattenuated" or "Measured(-12.0)".
std::string verdict_text(const VolumeVerdict& verdict);

// The output volume of a sink in dB: the channels averaged in amplitude,
// capped at 0 dB and floored at -100 dB (a silent channel reads -inf).
float sink_volume_db(const vorma::audio::SinkVolume& volume);

// The judgement of one output's volume against its loop-back level. Not
// thread-safe: the capture thread owns it.
class OutputVolumeTracker {
public:
  // Starts Unverified and publishes the first boost.
  OutputVolumeTracker(bool hardware_volume, float volume_db,
                      std::shared_ptr<std::atomic<float>> boost_cell);

  // One wake-up: `elapsed` since the previous one, the output's peak before
  // its volume (0 when unknown), its volume now and the largest captured
  // magnitude of the packets just drained.
  void evaluate(std::chrono::nanoseconds elapsed, float meter_peak, float volume_db,
                float capture_peak);

  const VolumeVerdict& verdict() const { return verdict_; }
  float boost_db() const { return boost_db_; }

private:
  void evaluate_window();
  void update_system_boost(float volume_db);

  bool hardware_volume_;
  std::shared_ptr<std::atomic<float>> boost_cell_;
  VolumeVerdict verdict_;
  std::optional<VolumeVerdict> candidate_;
  std::uint8_t candidate_count_ = 0;
  std::optional<float> last_volume_;
  std::chrono::nanoseconds window_length_{0};
  float window_meter_peak_ = 0.0f;
  float window_capture_peak_ = 0.0f;
  bool window_changed_ = false;
  float last_logged_boost_ = 0.0f;
  float boost_db_ = 0.0f;
};

// The tracking of one loop-back stream's output: follows the sink's volume
// through its change events and feeds the tracker at each wake-up.
class OutputVolumeTracking {
public:
  using Clock = std::chrono::steady_clock;
  ~OutputVolumeTracking();
  // After each wake-up, with the largest captured magnitude since the last call.
  void evaluate(float capture_peak);
  const OutputVolumeTracker& tracker() const { return tracker_; }

private:
  friend Result<std::unique_ptr<OutputVolumeTracking>>
  start_output_volume_tracking(std::shared_ptr<vorma::audio::AudioSystem>, const std::string&,
                               std::shared_ptr<std::atomic<float>>,
                               std::function<Clock::time_point()>);
  struct Shared;
  OutputVolumeTracking(std::shared_ptr<vorma::audio::AudioSystem> audio, std::string sink_id,
                       OutputVolumeTracker tracker, std::function<Clock::time_point()> now);

  float read_volume_db();

  std::shared_ptr<vorma::audio::AudioSystem> audio_;
  std::string sink_id_;
  OutputVolumeTracker tracker_;
  std::function<Clock::time_point()> now_;
  Clock::time_point last_wake_;
  float volume_db_ = 0.0f;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<vorma::audio::Subscription> subscription_;
};

// Starts tracking the sink with id `sink_id` ("output volume not tracked: ..."
// is for the caller to log on failure; the boost cell is then left alone).
// Logs the starting volume and publishes the first boost.
Result<std::unique_ptr<OutputVolumeTracking>> start_output_volume_tracking(
    std::shared_ptr<vorma::audio::AudioSystem> audio, const std::string& sink_id,
    std::shared_ptr<std::atomic<float>> boost_cell,
    std::function<OutputVolumeTracking::Clock::time_point()> now = nullptr);

} // namespace vorma::app::audio_capture
