// The local model's residency policy as the idle manager reads it from the
// settings and names it in its log lines.
//
//   auto policy = current_warm_policy(state->settings.get());   // none without a store
//   log::info(target, "llm={}", residency_log_name(policy->llm));  // "EvictOnIdle"
#pragma once

#include <optional>
#include <string_view>

#include "app/settings/settings_view_state.h"

namespace vorma::app::settings {
class SettingsStore;
}

namespace vorma::app::idle {

// `warmPolicy` of the current settings snapshot; none without a store.
std::optional<settings::WarmPolicySettings>
current_warm_policy(const settings::SettingsStore* store);

// "PreWarm", "KeepWarm", "EvictOnIdle", or "Unknown" for a value the
// settings store has not normalised.
std::string_view residency_log_name(settings::LlmWarmPolicy policy);

} // namespace vorma::app::idle
