// The voices of the installed voice pack as the settings list them: name,
// readable label ("b_c" reads "B C") and which one is chosen.
//
//   auto voices = list_voice_pack(voice_pack_dir(models_root), identity.voice);
//   VORMA_TRY(voice_in_pack(*voices, "zoe"));
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/assistant_host.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

inline constexpr std::string_view kVoicePackUnreadable = "The voice pack could not be read.";
inline constexpr std::string_view kVoiceNotInPack = "That voice is not in the voice pack.";
// The voice chosen when the identity names none.
inline constexpr std::string_view kDefaultVoice = "tovi";

// The pack's voices in name order; empty without a pack folder or its
// metadata.json; `kVoicePackUnreadable` (logged) when that cannot be read.
Result<std::vector<VoiceChoice>>
list_voice_pack(const std::optional<std::filesystem::path>& pack_dir,
                const std::optional<std::string>& wanted);

// Success when a voice of the list has exactly that name.
Status voice_in_pack(const std::vector<VoiceChoice>& voices, std::string_view name);

} // namespace vorma::app::agent_window
