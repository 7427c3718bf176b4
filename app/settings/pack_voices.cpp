/*
 * Lists voices from the catalogue the app manages and looks a name up in such a list, so a caller
 * fetches the list first and then checks the name against it.
 */
#include "app/settings/pack_voices.h"

#include "app/frame/app_handle.h"

namespace vorma::app::settings {

Result<std::vector<PackVoice>> list_pack_voices(const AppHandle& app,
                                                const std::optional<std::string>& current) {
  const auto catalogue = app.managed<VoicePackCatalogue>();
  if (!catalogue) return std::vector<PackVoice>{};
  return catalogue->voices(current);
}

Status voice_in_pack(const std::vector<PackVoice>& voices, std::string_view name) {
  for (const PackVoice& voice : voices)
    if (voice.name == name) return {};
  return fail(std::string(kVoiceNotInPack));
}

} // namespace vorma::app::settings
