#include "vorma-inference/tts/voice_pack.h"

namespace vorma::inference::tts {

SessionOptions voice_pack_session_options() { return {}; }

InferenceResult<LoadedVoicePack> load_voice_pack(const std::filesystem::path&, std::string_view) {
  return std::unexpected(InferenceError::model_load("not built yet"));
}

} // namespace vorma::inference::tts
