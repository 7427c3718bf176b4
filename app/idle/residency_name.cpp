/*
 * Reads the warm policy out of the settings snapshot and turns its value into the fixed word used
 * in logs.
 */
#include "app/idle/residency_name.h"

#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app::idle {

std::optional<settings::WarmPolicySettings>
current_warm_policy(const settings::SettingsStore* store) {
  if (!store) return std::nullopt;
  return store->snapshot()->warm_policy;
}

std::string_view residency_log_name(settings::LlmWarmPolicy policy) {
  // There is no default case, so compilers can warn when a policy is added; a value outside the
  // enumeration also ends at Unknown.
  switch (policy) {
  case settings::LlmWarmPolicy::PreWarm: return "PreWarm";
  case settings::LlmWarmPolicy::KeepWarm: return "KeepWarm";
  case settings::LlmWarmPolicy::EvictOnIdle: return "EvictOnIdle";
  case settings::LlmWarmPolicy::Unknown: break;
  }
  return "Unknown";
}

} // namespace vorma::app::idle
