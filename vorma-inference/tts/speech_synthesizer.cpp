#include "vorma-inference/tts/speech_synthesizer.h"

namespace vorma::inference::tts {

Result<std::shared_ptr<SpeechSynthesizer>>
build_speech_synthesizer(const std::optional<std::filesystem::path>& pack_dir) {
  if (!pack_dir) return fail("no voice pack is installed");
  return fail("voice pack at {}: not built yet", pack_dir->string());
}

} // namespace vorma::inference::tts
