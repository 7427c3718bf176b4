// A voice activity model for tests: answers a scripted list of probabilities,
// one per chunk, and refuses chunks of the wrong length as the real model does.
//
//   vorma::engine::testing::ScriptedVad vad({0.1f, 0.9f, 0.9f});
//   auto p = vad.probability(chunk);   // 0.1, then 0.9, ...; past the end: 0
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "vorma-engine/lane/voice_gate.h"

namespace vorma::engine::testing {

class ScriptedVad final : public VadModel {
public:
  explicit ScriptedVad(std::vector<float> script) : script_(std::move(script)) {}

  Result<float> probability(std::span<const float> chunk) override {
    if (chunk.size() != kVadChunkSamples)
      return fail("vad chunk must be {} samples, got {}", kVadChunkSamples, chunk.size());
    if (fail_next_) {
      auto text = *fail_next_;
      fail_next_.reset();
      return fail(std::move(text));
    }
    ++calls_;
    if (next_ >= script_.size()) return 0.0f;
    return script_[next_++];
  }
  void reset() override { ++resets_; }

  // The next call fails with this text and does not advance the script.
  void fail_next(std::string text) { fail_next_ = std::move(text); }
  std::size_t calls() const { return calls_; }
  std::size_t resets() const { return resets_; }

private:
  std::vector<float> script_;
  std::size_t next_ = 0;
  std::size_t calls_ = 0;
  std::size_t resets_ = 0;
  std::optional<std::string> fail_next_;
};

} // namespace vorma::engine::testing
