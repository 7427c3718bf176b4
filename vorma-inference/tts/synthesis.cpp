#include "vorma-inference/tts/synthesis.h"

namespace vorma::inference::tts {

double next_uniform(NoiseState&) { return 1.0; }
double next_normal(NoiseState&) { return 0.0; }
std::vector<float> draw_noise(NoiseState&, std::size_t count, float) {
  return std::vector<float>(count);
}
InferenceResult<FlowLmSession> flowlm_prefill(const FlowLmModels&, std::vector<float>, std::int64_t,
                                              std::vector<float>, std::uint64_t) {
  return std::unexpected(InferenceError::prediction("not built yet"));
}
InferenceResult<FlowStep> flow_step(FlowLmSession&, std::span<const float>, std::vector<float>) {
  return std::unexpected(InferenceError::prediction("not built yet"));
}
FrameBudget frame_budget(std::uint64_t, double, std::uint64_t, std::int64_t) { return {}; }
InferenceResult<void> synthesize(const LoadedVoicePack&, const VoicePrompt&, NoiseState&,
                                 std::string_view, const FrameSink&) {
  return std::unexpected(InferenceError::prediction("not built yet"));
}

} // namespace vorma::inference::tts
