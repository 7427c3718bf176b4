// Where the installed voice pack is and how the application builds a speech
// synthesizer from it on demand (a new one on each call).
//
//   auto factory = speech_synthesizer_factory(state.downloads->models_root());
//   auto synthesizer = factory();  // "no voice pack is installed" until the pack is downloaded
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "vorma-core/error.h"

namespace vorma::inference::tts {
class SpeechSynthesizer;
}

namespace vorma::app {

// The voice pack's folder under the models folder (the catalogue's PocketTts
// pack), when it exists as a directory. Reads nothing inside it.
std::optional<std::filesystem::path> voice_pack_dir(const std::filesystem::path& models_root);

using SpeechSynthesizerFactory =
    std::function<Result<std::shared_ptr<inference::tts::SpeechSynthesizer>>()>;

// Builds a synthesizer from whatever pack is installed when it is called.
SpeechSynthesizerFactory speech_synthesizer_factory(std::filesystem::path models_root);

} // namespace vorma::app
