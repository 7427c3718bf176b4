// The pack's synthesizer made from parts already loaded: the builder's last
// step, and the way tests make one with a voice table the builder would refuse
// (an empty one).
//
//   auto synthesizer = make_pack_synthesizer(std::move(pack), std::move(voices));
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "vorma-inference/tts/speech_synthesizer.h"
#include "vorma-inference/tts/voice_pack.h"
#include "vorma-inference/tts/voice_prompt.h"

namespace vorma::inference::tts {

using VoiceTable = std::map<std::string, VoicePrompt, std::less<>>;

std::shared_ptr<SpeechSynthesizer> make_pack_synthesizer(LoadedVoicePack pack, VoiceTable voices);

} // namespace vorma::inference::tts
