// Cleaning up a stored dictation again from the history: from the text as
// spoken ("raw") or as last cleaned ("refined"), with a profile the user
// picks; the result, after the replacement rules, becomes the row's cleaned
// text and the profile's name its `refinedWith`.
//
//   {"refine_dictation", 24, Async, dictation::refine_dictation_command},
#pragma once

#include <string_view>

#include "app/commands/command_result.h"
#include "app/dictation/cleanup.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
} // namespace vorma::app

namespace vorma::app::dictation {

// Errors: "Unknown refine source: {}", "App state unavailable", the read's
// error, "Dictation not found", "LLM profile not found", "Refinement produced
// no output", "Failed to update dictation {}: {}". On success tells the
// windows `db:invalidated` ["dictations"].
Status refine_dictation(AppHandle& app, std::string_view id, std::string_view source,
                        std::string_view profile_id, const CleanupOptions& options = {});

// `id`, `source`, `profileId`: answers null.
CommandResult refine_dictation_command(CommandContext& call);

} // namespace vorma::app::dictation
