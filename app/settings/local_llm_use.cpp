#include "app/settings/local_llm_use.h"

#include <algorithm>

#include "app/settings/settings.h"

namespace vorma::app::settings {

namespace {

// The first profile with `id` is of the local kind.
bool names_local_profile(const LlmSettings& llm, const std::optional<std::string>& id) {
  if (!id) return false;
  const auto found = std::find_if(llm.profiles.begin(), llm.profiles.end(),
                                  [&](const LlmProfile& profile) { return profile.id == *id; });
  return found != llm.profiles.end() && found->provider == LlmProviderKind::Local;
}

} // namespace

bool dictation_cleanup_uses_local_llm(const Settings& settings) {
  if (settings.dictation_cleanup_enabled &&
      names_local_profile(settings.llm, settings.dictation_cleanup_profile_id))
    return true;
  return std::any_of(
      settings.dictation_app_overrides.begin(), settings.dictation_app_overrides.end(),
      [&](const DictationAppOverride& entry) {
        const bool enabled = entry.cleanup_enabled.value_or(settings.dictation_cleanup_enabled);
        const auto& profile = entry.cleanup_profile_id ? entry.cleanup_profile_id
                                                       : settings.dictation_cleanup_profile_id;
        return enabled && names_local_profile(settings.llm, profile);
      });
}

bool uses_local_llm(const Settings& settings) {
  if (settings.auto_summarize && names_local_profile(settings.llm, settings.llm.summary_profile_id))
    return true;
  return dictation_cleanup_uses_local_llm(settings);
}

} // namespace vorma::app::settings
