// What a lane's inference worker receives, strictly in order, on its lane
// channel: the lane's audio and the engine host's control messages. Every
// message carries the instant its sender built it, for the queue latency.
//
//   lane_tx.offer(LaneMessage{AudioBlock{std::move(frame), frame_time}, now()});
//   lane_tx.send(LaneMessage{lane_msg::SessionStopped{done_tx}, now()});
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "vorma-core/channel.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::engine {

// Capacity of a lane channel: 256 frames of 160 samples are 2.56 s of audio.
inline constexpr std::size_t kLaneChannelCapacity = 256;

// The empty acknowledgement of a stop or a flush.
struct Ack {};

// One frame of the lane's capture: mono 16 kHz samples and the capture clock
// (unbiased interrupt time, 100 ns units) when the frame left echo cancellation.
struct AudioBlock {
  std::vector<float> samples;
  std::uint64_t frame_time = 0;
};

namespace lane_msg {

// A new recording session; the anchor (frame_time clock) maps audio time onto
// the capture clock, none disables that mapping for the session.
struct SessionStarted {
  std::optional<std::uint64_t> anchor;
};

// End of the session: the worker flushes its last utterance and acknowledges
// on `done` once its commit worker has delivered everything before the stop.
struct SessionStopped {
  channel::Sender<Ack> done;
};

struct SetTentativeHints {
  bool enabled = false;
};

struct SetVocabulary {
  std::vector<inference::vocab::VocabularyTerm> terms;
};

// The voice activity gate's RMS floor; 0 turns it off.
struct SetVadFloor {
  float floor = 0.0f;
};

} // namespace lane_msg

using LaneMessageKind =
    std::variant<AudioBlock, lane_msg::SessionStarted, lane_msg::SessionStopped,
                 lane_msg::SetTentativeHints, lane_msg::SetVocabulary, lane_msg::SetVadFloor>;

struct LaneMessage {
  LaneMessageKind kind;
  std::chrono::steady_clock::time_point queued_at{};
};

} // namespace vorma::engine
