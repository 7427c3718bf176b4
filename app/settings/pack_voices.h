// The voices of the installed voice pack, as the settings commands check a
// chosen voice against them. The speech side registers its catalogue with
// `app.manage<VoicePackCatalogue>(...)`; until one is registered the pack is
// empty, so naming any voice is refused.
//
//   VORMA_ASSIGN_OR_RETURN(auto voices, list_pack_voices(call.app()));
//   VORMA_TRY(voice_in_pack(voices, "Aoede"));
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::settings {

struct PackVoice {
  std::string name;
};

class VoicePackCatalogue {
public:
  virtual ~VoicePackCatalogue() = default;
  // The installed pack's voices, or the reason they cannot be listed (a text
  // the caller answers with). `current` is the voice in use, if any.
  virtual Result<std::vector<PackVoice>> voices(const std::optional<std::string>& current) = 0;
};

inline constexpr std::string_view kVoiceNotInPack = "That voice is not in the voice pack.";

// The registered catalogue's voices; an empty list when none is registered.
Result<std::vector<PackVoice>> list_pack_voices(const AppHandle& app,
                                                const std::optional<std::string>& current = {});

// Success when one voice's name has exactly the bytes of `name`.
Status voice_in_pack(const std::vector<PackVoice>& voices, std::string_view name);

} // namespace vorma::app::settings
