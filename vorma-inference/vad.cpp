/*
 * Runs a recurrent ONNX model over audio one chunk at a time. Each run takes the hidden and cell
 * tensors the last successful run left in the state, so a result depends on the order of chunks
 * since the last reset.
 */
#include "vorma-inference/vad.h"

#include <vector>

namespace vorma::inference {

VadState new_vad_state(OnnxModel model) {
  VadState state{std::move(model), {}, {}};
  reset_vad_state(state);
  return state;
}

void reset_vad_state(VadState& state) {
  state.hidden = Tensor::zeros_f32({1, kVadStateWidth});
  state.cell = Tensor::zeros_f32({1, kVadStateWidth});
}

vorma::Result<float> run_vad(VadState& state, std::span<const float> chunk) {
  if (chunk.size() != kVadChunkSamples)
    return vorma::fail("vad chunk must be {} samples, got {}", kVadChunkSamples, chunk.size());
  auto inputs =
      input_map_of_3({"audio_input", Tensor::f32({1, static_cast<std::int64_t>(kVadChunkSamples)},
                                                 std::vector<float>(chunk.begin(), chunk.end()))},
                     {"hidden_state", state.hidden}, {"cell_state", state.cell});
  // From here to the last check a failure returns early with both state tensors untouched.
  auto outputs = run_model(state.model, std::move(inputs));
  if (!outputs) return vorma::fail("{}", outputs.error().display());
  auto probability = take_output(*outputs, "vad_output");
  if (!probability) return vorma::fail("vad model missing vad_output");
  auto hidden = take_output(*outputs, "new_hidden_state");
  if (!hidden) return vorma::fail("vad model missing new_hidden_state");
  auto cell = take_output(*outputs, "new_cell_state");
  if (!cell) return vorma::fail("vad model missing new_cell_state");
  auto values = probability->f32_values();
  if (probability->type() != ElementType::F32 || values.empty())
    return vorma::fail("vad_output: empty or non-f32 tensor");
  // Hidden and cell are replaced together and after every check, so the state never pairs a new
  // hidden tensor with an old cell.
  state.hidden = std::move(*hidden);
  state.cell = std::move(*cell);
  return values.front();
}

} // namespace vorma::inference
