#include "app/agent_window/voice/voices.h"

namespace vorma::app::agent_window {

Result<std::vector<VoiceChoice>> list_voice_pack(const std::optional<std::filesystem::path>&,
                                                 const std::optional<std::string>&) {
  return std::vector<VoiceChoice>{};
}

Status voice_in_pack(const std::vector<VoiceChoice>& voices, std::string_view name) {
  for (const VoiceChoice& voice : voices)
    if (voice.name == name) return {};
  return fail(std::string(kVoiceNotInPack));
}

} // namespace vorma::app::agent_window
