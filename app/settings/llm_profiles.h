// The language-model profiles (the `profiles` list of the `llm` record) and
// their API keys. The three profile commands change the document through the
// collection update path and answer the whole document; a key lives only in
// the credential store, under "vorma-llm-" and the profile's id.
//
//   {"settings_add_llm_profile", 23, CommandMode::Sync, settings_add_llm_profile_command},
#pragma once

#include <string_view>

#include "app/commands/command_context.h"

namespace vorma::app::settings {

// {profile}: appended last, its base address normalised. Refused with "an LLM
// profile id must not be empty" for a blank id and "an LLM profile with this
// id already exists" for a taken one.
CommandResult settings_add_llm_profile_command(CommandContext& call);
// {profileId, partial}: `partial` is merged into every profile with that id;
// its `id` and `provider` are ignored and a text `baseUrl` is normalised.
// Refused with "no LLM profile with id <id>".
CommandResult settings_update_llm_profile_command(CommandContext& call);
// {profileId}: removes every profile with that id; the summary profile moves
// to "local" (else the first remaining profile, else none), the dictation
// clean-up references to it are cleared. The profile's key is deleted only
// once the deletion is saved, so a profile that comes back at the next start
// still has its key.
CommandResult settings_delete_llm_profile_command(CommandContext& call);
// {profileId, apiKey}: stores the key exactly as given; an empty key deletes
// the entry. Touches no setting and sends no event. Answers null.
CommandResult settings_set_api_key_command(CommandContext& call);

inline constexpr std::string_view kProfileIdEmpty = "an LLM profile id must not be empty";
inline constexpr std::string_view kProfileIdTaken = "an LLM profile with this id already exists";

} // namespace vorma::app::settings
