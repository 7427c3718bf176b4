/*
 * Works out by how many dB an output's volume weakens its captured loop-back and publishes the
 * opposite amount into a shared atomic cell. A sink's change event only raises a flag; the capture
 * thread sees it in OutputVolumeTracking::evaluate, reads the volume again and passes it to the
 * tracker. The tracker gathers peaks into windows, turns agreeing windows into a verdict, and
 * recomputes the boost from verdict and volume on each call. The verdict state has no lock, so
 * evaluate must stay on one thread.
 */
#include "app/audio_capture/output_volume.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "vorma-core/log.h"

namespace vorma::app::audio_capture {

namespace {

constexpr std::string_view kTarget = "audio_capture::loopback";

// Below this the measurement says nothing, and a silent channel's -inf is kept finite.
constexpr float kFloorDb = -100.0f;
// Volume moves smaller than this are read noise, not a user's change.
constexpr float kVolumeEpsilonDb = 1.1920929e-7f;
// Tolerance when comparing levels and verdicts.
constexpr float kToleranceDb = 1.5f;
// A window whose meter stays below this carries too little sound to judge.
constexpr float kMinMeterPeak = 0.001f;
// A verdict needs two agreeing windows, so with 100 ms wake-ups it comes after 20 of them at the
// earliest.
constexpr std::chrono::seconds kWindow{1};

// Only Measured carries a level worth comparing: -10 and -11 dB agree, -10 and -12 dB do not.
bool agrees(const VolumeVerdict& a, const VolumeVerdict& b) {
  if (a.kind != b.kind) return false;
  if (a.kind != VolumeVerdict::Kind::Measured) return true;
  return std::fabs(a.measured_db - b.measured_db) <= kToleranceDb;
}

} // namespace

std::string verdict_text(const VolumeVerdict& verdict) {
  switch (verdict.kind) {
  case VolumeVerdict::Kind::Unverified: return "Unverified";
  case VolumeVerdict::Kind::FollowsApi: return "FollowsApi";
  case VolumeVerdict::Kind::Unattenuated: return "Unattenuated";
  case VolumeVerdict::Kind::Measured: return fmt::format("Measured({:.1f})", verdict.measured_db);
  }
  return "Unverified";
}

// Averages amplitudes, not decibels: 0 and -6.02 dB are 1.0 and 0.5, whose mean 0.75 gives about
// -2.5 dB. No channels at all count as full volume, so no boost arises from them.
float sink_volume_db(const vorma::audio::SinkVolume& volume) {
  if (volume.channel_db.empty()) return 0.0f;
  double sum = 0.0;
  for (double db : volume.channel_db)
    sum += std::isfinite(db) ? std::pow(10.0, db / 20.0) : 0.0; // -inf: silent
  const double mean = sum / static_cast<double>(volume.channel_db.size());
  // A mean of 0 takes the floor directly, since its logarithm would be -inf.
  const double db = mean > 0.0 ? 20.0 * std::log10(mean) : kFloorDb;
  return std::clamp(static_cast<float>(db), kFloorDb, 0.0f);
}

OutputVolumeTracker::OutputVolumeTracker(bool hardware_volume, float volume_db,
                                         std::shared_ptr<std::atomic<float>> boost_cell)
    : hardware_volume_(hardware_volume), boost_cell_(std::move(boost_cell)) {
  update_system_boost(volume_db);
}

void OutputVolumeTracker::evaluate(std::chrono::nanoseconds elapsed, float meter_peak,
                                   float volume_db, float capture_peak) {
  window_length_ += elapsed;
  // FollowsApi and Unattenuated describe a relation that outlasts a volume move. A Measured level
  // belongs to the old volume, so it falls back to Unverified. The first call has no earlier
  // volume and never counts as a move.
  if (last_volume_ && std::fabs(volume_db - *last_volume_) > kVolumeEpsilonDb) {
    window_changed_ = true;
    candidate_.reset();
    candidate_count_ = 0;
    if (verdict_.kind == VolumeVerdict::Kind::Measured) verdict_ = {};
  }
  last_volume_ = volume_db;
  window_meter_peak_ = std::max(window_meter_peak_, meter_peak);
  window_capture_peak_ = std::max(window_capture_peak_, capture_peak);

  if (window_length_ >= kWindow) {
    // With the volume within 1.5 dB of full, a level of 0 dB would fit both FollowsApi and
    // Unattenuated, so such a window is dropped. The meter limit also keeps the divisor in
    // evaluate_window above zero.
    if (window_meter_peak_ >= kMinMeterPeak && volume_db < -kToleranceDb && !window_changed_)
      evaluate_window();
    window_length_ = {};
    window_meter_peak_ = 0.0f;
    window_capture_peak_ = 0.0f;
    window_changed_ = false;
  }
  // Runs on each wake-up, not just at a window's end, so a volume move reaches the cell at once.
  update_system_boost(volume_db);
}

void OutputVolumeTracker::evaluate_window() {
  // evaluate sets last_volume_ before it calls this method, so the optional holds a value here.
  const float volume = *last_volume_;
  float level = 20.0f * std::log10(window_capture_peak_ / window_meter_peak_);
  // Written as a negated comparison so that NaN is rejected as well.
  if (!(level > -100.0f)) return; // also a silent capture (-inf)
  level = std::min(level, 0.0f);

  VolumeVerdict seen;
  // The order matters for small attenuations: volume -2 and level -1 differ by 1 dB and give
  // FollowsApi, although -1 would also pass the Unattenuated test.
  if (std::fabs(level - volume) <= kToleranceDb)
    seen = {VolumeVerdict::Kind::FollowsApi, 0.0f};
  else if (level >= -kToleranceDb)
    seen = {VolumeVerdict::Kind::Unattenuated, 0.0f};
  else
    seen = VolumeVerdict::measured(level);

  if (candidate_ && agrees(*candidate_, seen)) {
    candidate_ = seen;
    // Stops at 255 because the 8-bit count would otherwise wrap to 0 and hold back the verdict.
    if (candidate_count_ < 255) ++candidate_count_;
  } else {
    candidate_ = seen;
    candidate_count_ = 1;
  }
  // A single odd window only replaces the candidate; the verdict in force stays.
  if (candidate_count_ <= 1) return;
  // A shift within the tolerance refines the measured level without a log line.
  if (verdict_.kind == VolumeVerdict::Kind::Measured &&
      seen.kind == VolumeVerdict::Kind::Measured && agrees(verdict_, seen)) {
    verdict_ = seen;
  } else if (!(verdict_ == seen)) {
    log::info(kTarget, "[loopback] output volume verdict {} -> {}", verdict_text(verdict_),
              verdict_text(seen));
    verdict_ = seen;
  }
}

// Until a verdict exists, the kind of volume decides: at -20 dB a software volume gives a boost of
// 20, a hardware volume 0.
void OutputVolumeTracker::update_system_boost(float volume_db) {
  float attenuation = 0.0f;
  switch (verdict_.kind) {
  case VolumeVerdict::Kind::FollowsApi: attenuation = volume_db; break;
  case VolumeVerdict::Kind::Measured: attenuation = verdict_.measured_db; break;
  case VolumeVerdict::Kind::Unattenuated: attenuation = 0.0f; break;
  case VolumeVerdict::Kind::Unverified: attenuation = hardware_volume_ ? 0.0f : volume_db; break;
  }
  boost_db_ = attenuation < 0.0f ? -attenuation : 0.0f;
  // Relaxed order is enough because the cell carries one number and no other data is read on the
  // strength of it.
  if (boost_cell_) boost_cell_->store(boost_db_, std::memory_order_relaxed);
  // Compared with the last logged boost, not the previous one, so a slow drift is still logged
  // once it adds up to 1 dB.
  if (std::fabs(boost_db_ - last_logged_boost_) >= 1.0f) {
    log::info(kTarget, "[loopback] system boost {:.1f} dB (volume {:.1f} dB, {})", boost_db_,
              volume_db, verdict_text(verdict_));
    last_logged_boost_ = boost_db_;
  }
}

// Written by the audio thread's event callback, read by the capture thread.
struct OutputVolumeTracking::Shared {
  // Set before the subscription is made and not changed afterwards, hence no atomic.
  std::uint32_t sink_index = 0;
  std::atomic<bool> volume_changed{false};
};

OutputVolumeTracking::OutputVolumeTracking(std::shared_ptr<vorma::audio::AudioSystem> audio,
                                           std::string sink_id, OutputVolumeTracker tracker,
                                           std::function<Clock::time_point()> now)
    : audio_(std::move(audio)), sink_id_(std::move(sink_id)), tracker_(std::move(tracker)),
      now_(std::move(now)), last_wake_(now_()), shared_(std::make_shared<Shared>()) {}

OutputVolumeTracking::~OutputVolumeTracking() = default;

float OutputVolumeTracking::read_volume_db() {
  // A failed read keeps the last volume: tracking never stops the capture.
  auto volume = audio_->sink_volume(sink_id_);
  if (volume) volume_db_ = sink_volume_db(*volume);
  return volume_db_;
}

void OutputVolumeTracking::evaluate(float capture_peak) {
  const auto now = now_();
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_wake_);
  last_wake_ = now;
  // The flag is cleared before the read, so a change arriving during the read raises it again for
  // the next wake-up.
  if (shared_->volume_changed.exchange(false)) read_volume_db();
  // The server offers no peak of an output's signal before its volume, so the
  // meter reads 0 and the verdict stays Unverified: the boost then follows the
  // volume on software-volume outputs, whose monitor carries the attenuated
  // signal, and is 0 on hardware-volume outputs, whose monitor does not.
  tracker_.evaluate(elapsed, 0.0f, volume_db_, capture_peak);
}

Result<std::unique_ptr<OutputVolumeTracking>>
start_output_volume_tracking(std::shared_ptr<vorma::audio::AudioSystem> audio,
                             const std::string& sink_id,
                             std::shared_ptr<std::atomic<float>> boost_cell,
                             std::function<OutputVolumeTracking::Clock::time_point()> now) {
  if (!now) now = [] { return OutputVolumeTracking::Clock::now(); };
  auto sinks = audio->output_devices();
  if (!sinks) return fail("device enumerator: {}", sinks.error().message);
  // The caller names the sink by id, but change events carry an index, so the device entry is
  // needed for both.
  auto sink = std::ranges::find(*sinks, sink_id, &vorma::audio::DeviceInfo::id);
  if (sink == sinks->end()) return fail("device {}: not found", sink_id);
  auto volume = audio->sink_volume(sink_id);
  if (!volume) return fail("endpoint volume: {}", volume.error().message);

  const float volume_db = sink_volume_db(*volume);
  log::info(kTarget, "[loopback] output volume {:.1f} dB, hardware volume: {}", volume_db,
            volume->hardware_volume);
  OutputVolumeTracker tracker(volume->hardware_volume, volume_db, std::move(boost_cell));
  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<OutputVolumeTracking> tracking(
      new OutputVolumeTracking(audio, sink_id, std::move(tracker), std::move(now)));
  // Without this the first evaluate would pass 0 dB and drop the boost just published.
  tracking->volume_db_ = volume_db;
  tracking->shared_->sink_index = sink->index;

  // The callback holds only a weak reference, so an event that comes after the tracking is gone
  // finds nothing and is ignored.
  std::weak_ptr<OutputVolumeTracking::Shared> weak = tracking->shared_;
  auto subscription = audio->subscribe([weak](const vorma::audio::DeviceEvent& event) {
    if (event.kind != vorma::audio::DeviceKind::Sink ||
        event.change != vorma::audio::DeviceChange::Changed)
      return;
    if (auto shared = weak.lock(); shared && shared->sink_index == event.index)
      shared->volume_changed.store(true);
  });
  if (!subscription) return fail("endpoint meter: {}", subscription.error().message);
  tracking->subscription_ = std::move(*subscription);
  return tracking;
}

} // namespace vorma::app::audio_capture
