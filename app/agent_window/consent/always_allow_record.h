// An always-allow kept for later runs: the grant written into its
// workspace's settings (the programs into `alwaysAllow`, a tool into
// `alwaysAllowTools` for the server as it was defined when allowed).
//
//   if (auto kept = record_always_allow(app, *state->settings, grant); !kept)
//     log::error(target, "agent: couldn't record an always-allow: {}", kept.error().message);
#pragma once

#include <string_view>

#include "app/agent_window/consent/consent_state.h"
#include "app/settings/settings_agents.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
class SettingsStore;
}

namespace vorma::app::agent_window {

inline constexpr std::string_view kServerNoLongerAsAllowed =
    "the server is no longer switched on as it was when this was allowed";

// The workspace with the grant added; the same workspace when it already
// holds it. A tool whose server is no longer switched on with the definition
// it was allowed for fails with `kServerNoLongerAsAllowed`.
Result<settings::AgentWorkspace> with_always_allow(settings::AgentWorkspace workspace,
                                                   const AlwaysAllowGrant& grant);

// Writes the grant through the settings update path and sends
// settings:changed when something changed. Fails with "no workspace with id
// {id}", `kServerNoLongerAsAllowed` or the update path's refusal.
Status record_always_allow(AppHandle& app, settings::SettingsStore& store,
                           const AlwaysAllowGrant& grant);

} // namespace vorma::app::agent_window
