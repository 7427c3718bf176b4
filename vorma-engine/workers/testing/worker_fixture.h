// What the worker tests share: batch handles of the fixture TDT packs, audio
// that the fixture batch model spells out, a clock that moves on by a fixed
// step at every reading, and the acknowledged flush that waits for a commit
// worker to finish everything queued before it.
//
//   auto batch = testing::fixture_batch("tdt");
//   auto audio = testing::PlannedAudio(20 * 1280).token(2, 1, 1).samples();   // "hello"
//   CommitModels models{.batch = *batch, .now = testing::stepping_clock(710ms)};
#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/channel.h"
#include "vorma-engine/models/pipeline_models.h"
#include "vorma-engine/models/testing/fixture_model_set.h"
#include "vorma-engine/workers/commit_message.h"
#include "vorma-inference/batch_recogniser.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine::testing {

// The TDT batch handles of a fixture pack (v2 constants).
inline vorma::Result<inference::BatchHandles> fixture_batch(std::string_view pack) {
  auto files = inference::batch_bundle_files(inference::testing::fixture_model(pack),
                                             inference::AsrVariant::V2);
  return load_batch_handles(kModelSetOptions, inference::batch_model_for_tier(files));
}

// The fixture packs read a plan from the audio: each 80 ms frame holds the
// value (slot * 5 + duration index) / 65536, slot 0 blank, slot s the token
// s - 1 (tests/fixtures/models_tdt.py).
class PlannedAudio {
public:
  explicit PlannedAudio(std::uint64_t samples) : samples_(samples, 0.0f) {}
  PlannedAudio& token(std::uint64_t frame, std::uint32_t id, std::uint32_t duration_index) {
    const float value = static_cast<float>((id + 1) * 5 + duration_index) / 65536.0f;
    const auto first = frame * inference::kEncoderFrameSamples;
    for (auto i = first; i < first + inference::kEncoderFrameSamples && i < samples_.size(); ++i)
      samples_[i] = value;
    return *this;
  }
  const std::vector<float>& samples() const { return samples_; }

private:
  std::vector<float> samples_;
};

// "hello, world." (tokens at frames 2, 3, 5, 6, 9) in `frames` frames of audio.
inline std::vector<float> hello_world(std::uint64_t frames = 20) {
  return PlannedAudio(frames * inference::kEncoderFrameSamples)
      .token(2, 1, 1)
      .token(3, 2, 2)
      .token(5, 3, 0)
      .token(6, 4, 3)
      .token(9, 5, 1)
      .samples();
}

// Starts at the clock's epoch and moves on by `step` before every reading.
// For one thread only.
inline metrics::MonotonicClock stepping_clock(std::chrono::milliseconds step) {
  auto at = std::make_shared<std::chrono::steady_clock::time_point>();
  return [at, step] { return *at += step; };
}

// The clock's epoch plus `ms`.
inline std::chrono::steady_clock::time_point at_ms(std::int64_t ms) {
  return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(ms);
}

// Sends a flush and waits for its acknowledgement: true once everything queued
// before it was handled, false when the worker is gone.
inline bool flush_commit(const channel::Sender<QueuedCommit>& commit) {
  auto [done, acks] = channel::make_bounded<Ack>(1);
  if (!commit.send(QueuedCommit{commit_msg::Flush{std::move(done)}, {}})) return false;
  return acks.recv().has_value();
}

} // namespace vorma::engine::testing
