// The front-end commands that add, change and remove the per-application
// dictation overrides (`dictationAppOverrides`). An application belongs to at
// most one override when overrides are added: a new override takes its
// applications away from the older ones. These commands never fail once their
// arguments decode: each answers the document after the update path (the
// unchanged one when the path refused the change, whose reason went out as
// settings:persist-failed) and sends it as settings:changed.
//
//   {"settings_add_dictation_override", 23, Sync, settings_add_dictation_override_command},
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/settings/settings_dictation.h"

namespace vorma::app::settings {

// The overrides in order, each without the applications whose `appId` is in
// `app_ids`; an override left without applications (or that had none) is
// dropped. Ids compare exactly.
std::vector<DictationAppOverride>
keep_overrides_without_apps(const std::vector<DictationAppOverride>& overrides,
                            const std::set<std::string>& app_ids);

// {appOverride}: appended as sent, after its applications are taken from the
// older overrides (keep_overrides_without_apps).
CommandResult settings_add_dictation_override_command(CommandContext& call);

// {id, patch}: `patch` is merged into every override with that id (its `id`
// included, so an override can be renamed); nothing changes when none has it.
CommandResult settings_update_dictation_override_command(CommandContext& call);

// {id}: removes every override with that id.
CommandResult settings_remove_dictation_override_command(CommandContext& call);

} // namespace vorma::app::settings
