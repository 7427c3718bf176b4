// The engine's side of the live capture: each source's blocks offered to its
// worker without ever blocking the capture thread, the per-source mute state
// with its history (so audio captured while muted is known later), and the
// microphone lent to dictation through a tap, optionally held muted for the
// meeting meanwhile.
//
//   auto lanes = std::make_shared<LaneAudio>(pipeline, metrics, unbiased_interrupt_time, emit);
//   capture.lanes = {lanes, lanes, lanes};          // sink, mute gate, tap
//   lanes->set_source_muted(Lane::Mic, true);       // emits "muteChanged"
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/audio_capture/capture_engine.h"
#include "app/engine/in_process/pipeline_slot.h"
#include "app/engine/speech_engine.h"
#include "vorma-core/session_metrics.h"
#include "vorma-engine/lane/engine_event.h"

namespace vorma::app::engine {

// Unbiased interrupt time in 100 ns ticks; tests pass a fake.
using MonotonicTicks = std::function<std::uint64_t()>;
// Emits one `engine:event` payload.
using EngineEventSink = std::function<void(vorma::engine::EngineEvent)>;

// A changes-only history of one flag: (time, value) entries in time order.
struct FlagHistory {
  std::vector<std::pair<std::uint64_t, bool>> entries;
  // Appends unless the last entry already has `value`.
  void record(std::uint64_t at, bool value);
  // The newest entry at or before `at`, if any.
  std::optional<bool> at(std::uint64_t at) const;
};

class LaneAudio final : public audio_capture::LaneSink,
                        public audio_capture::MuteGate,
                        public audio_capture::DictationTap {
public:
  LaneAudio(std::shared_ptr<PipelineSlot> pipeline,
            std::shared_ptr<metrics::SessionMetrics> metrics, MonotonicTicks now,
            EngineEventSink emit);

  // The capture's three consumers; each never blocks.
  Status push_lane_audio(Lane lane, std::span<const float> samples,
                         std::uint64_t frame_time) override;
  bool is_lane_muted(Lane lane, std::uint64_t frame_time) const override;
  void dictation_tap_loop(std::span<const float> samples) override;

  // The user's mute; logs and emits "muteChanged".
  void set_source_muted(Lane lane, bool muted);
  // Both lanes muted (or lifted) for a grace period; no event.
  void set_grace(bool active);
  // A session start: both lanes unmuted without grace, the hold released,
  // every history emptied.
  void reset_for_session();
  // Lends the microphone to dictation. The caller holds the capture slot's
  // lock and has checked that a capture runs with its microphone open.
  DictationHold hold_mic_for_dictation(bool hold_muted);
  bool has_dictation_tap() const;
  // Drops the installed tap sender (the capture is stopping; the caller holds
  // the capture slot's lock).
  void remove_dictation_tap();
  // "muteChanged" with the lane's current state (the user's mute, or for the
  // microphone the dictation hold); dropped while no worker set is loaded.
  void emit_mute_changed(Lane lane);

private:
  struct State;
  std::shared_ptr<State> state_;
};

} // namespace vorma::app::engine
