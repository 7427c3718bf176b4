// The voice activity model: one speech probability per 4160-sample chunk of
// 16 kHz audio, with a recurrent hidden and cell state carried from chunk to
// chunk (tensor names in MODELS.md, "silero_vad.onnx").
//
//   VadState vad = new_vad_state(model);
//   auto p = run_vad(vad, chunk);  // Result<float>
//   reset_vad_state(vad);          // at a session start
#pragma once

#include <cstddef>
#include <span>

#include "vorma-core/error.h"
#include "vorma-inference/session.h"
#include "vorma-inference/tensor.h"

namespace vorma::inference {

inline constexpr std::size_t kVadChunkSamples = 4160;
inline constexpr std::int64_t kVadStateWidth = 128;

struct VadState {
  OnnxModel model;
  Tensor hidden; // f32 [1, 128]
  Tensor cell;   // f32 [1, 128]
};

// A state over the shared voice activity session, hidden and cell zero.
VadState new_vad_state(OnnxModel model);

// Replaces hidden and cell by zero tensors of shape [1, 128].
void reset_vad_state(VadState& state);

// Runs the model on one chunk of exactly 4160 samples and returns the first
// value of "vad_output"; the state moves on only on success. Errors: "vad
// chunk must be 4160 samples, got {}", a run failure's display text, "vad model
// missing {}" for an absent output, "vad_output: empty or non-f32 tensor".
vorma::Result<float> run_vad(VadState& state, std::span<const float> chunk);

} // namespace vorma::inference
