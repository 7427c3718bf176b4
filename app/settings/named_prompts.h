// The user's named prompts (the `prompts` list of the `llm` record) and the
// two built-in instruction texts they stand beside: the summary prompt and
// the dictation clean-up prompt. Each list command changes the document
// through the collection update path and answers the whole document.
//
//   {"settings_add_prompt", 23, CommandMode::Sync, settings_add_prompt_command},
//   std::string_view text = builtin_summary_prompt_text();  // what summaries use by default
#pragma once

#include <string_view>

#include "app/commands/command_context.h"

namespace vorma::app::settings {

// The summary writer's instructions when no named summary prompt is chosen.
std::string_view builtin_summary_prompt_text();
// The dictation clean-up's instructions when no named clean-up prompt is
// chosen or the chosen one is blank.
std::string_view builtin_dictation_cleanup_prompt_text();

// {prompt}: appended last. Refused with "a prompt id must not be empty" for a
// blank id and "a prompt with this id already exists" for a taken one.
CommandResult settings_add_prompt_command(CommandContext& call);
// {promptId, partial}: `partial` is merged into every prompt with that id;
// its `id` and `kind` are ignored. Refused with "no prompt with id <id>".
CommandResult settings_update_prompt_command(CommandContext& call);
// {promptId}: removes every prompt with that id and clears the references to
// it (the summary prompt, the dictation clean-up prompt and the overrides').
// An id no prompt has still clears its references.
CommandResult settings_delete_prompt_command(CommandContext& call);
// The built-in summary prompt, as a string.
CommandResult settings_get_default_prompt_command(CommandContext& call);
// The built-in dictation clean-up prompt, as a string.
CommandResult settings_get_default_cleanup_prompt_command(CommandContext& call);

inline constexpr std::string_view kPromptIdEmpty = "a prompt id must not be empty";
inline constexpr std::string_view kPromptIdTaken = "a prompt with this id already exists";

} // namespace vorma::app::settings
