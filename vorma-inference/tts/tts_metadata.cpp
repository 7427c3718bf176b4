#include "vorma-inference/tts/tts_metadata.h"

namespace vorma::inference::tts {

InferenceResult<TtsMetadata> parse_tts_metadata(std::string_view) {
  return std::unexpected(InferenceError::model_load("not built yet"));
}
InferenceResult<TtsMetadata> read_tts_metadata(const std::filesystem::path&) {
  return std::unexpected(InferenceError::model_load("not built yet"));
}

} // namespace vorma::inference::tts
