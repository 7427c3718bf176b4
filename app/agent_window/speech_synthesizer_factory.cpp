/*
 * Finds the installed voice pack's folder and wraps the building of a synthesizer in a callable
 * that looks for that folder again at each call.
 */
#include "app/agent_window/speech_synthesizer_factory.h"

#include <system_error>
#include <utility>

#include "app/download/model_catalogue.h"
#include "vorma-inference/tts/speech_synthesizer.h"

namespace vorma::app {

std::optional<std::filesystem::path> voice_pack_dir(const std::filesystem::path& models_root) {
  for (const ModelPack& pack : model_catalogue()) {
    if (pack.kind != ModelKind::PocketTts) continue;
    std::filesystem::path dir = models_root / pack.id;
    // With an error code, a failed check counts as no directory instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
    // The first PocketTts entry decides; later ones are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

SpeechSynthesizerFactory speech_synthesizer_factory(std::filesystem::path models_root) {
  return [root = std::move(models_root)] {
    return inference::tts::build_speech_synthesizer(voice_pack_dir(root));
  };
}

} // namespace vorma::app
