// The command through which the settings pages edit the call apps: one change
// applied to the "callApps" section inside the settings store's update path.
// A refused edit fails with the refusal's bare text code ("name_taken"); the
// front end words it. An assignment made from the unknown apps of a live
// recording carries that recording's link generation, so the microphone
// monitor can tie the recording to the app.
//
//   {"call_apps_apply", 10, Sync, recording::call_apps_apply_command},
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/settings/settings_call_apps.h"

namespace vorma::app::recording {

class UserAppRegistry;

// {change, linkGeneration?}: the whole settings document after the change.
// Errors: the argument errors of `change` and `linkGeneration` (a
// non-negative integer, null or absent), a refusal's text code, the store's
// rejection or "settings update rejected".
CommandResult call_apps_apply_command(CommandContext& call);

// A key for a new own app: "u-" and the first 8 hex digits of `uuid()` (a
// version-4 UUID), drawn again while it equals a key registered in this run
// (`registry`, may be null) or an own app's key.
std::string draw_user_app_key(const UserAppRegistry* registry,
                              const std::vector<settings::UserCallApp>& apps,
                              const std::function<std::string()>& uuid);

} // namespace vorma::app::recording
