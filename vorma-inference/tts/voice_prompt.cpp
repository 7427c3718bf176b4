#include "vorma-inference/tts/voice_prompt.h"

namespace vorma::inference::tts {

std::uint32_t frame_allowance(double, double) { return 0; }

InferenceResult<VoicePrompt> read_voice_prompts(const std::filesystem::path&, std::string_view,
                                                const TtsMetadata&) {
  return std::unexpected(InferenceError::model_load("not built yet"));
}

} // namespace vorma::inference::tts
