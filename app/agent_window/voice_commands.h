// The assistant's voice preview in the settings: each voice of the pack can
// be heard introducing the assistant before the user chooses it.
//
//   {"agent_voice_preview", 27, Async, agent_window::agent_voice_preview_command},
#pragma once

#include <string_view>

#include "app/commands/command_context.h"

namespace vorma::app::agent_window {

inline constexpr std::string_view kNoAssistantYet = "No assistant is set up yet.";
inline constexpr std::string_view kVoicePreviewStarted = "agent:voice-preview-started";

// {voice}: says "Hello, I'm {name}. This is how I sound." in that voice and
// tells the application's windows ("agent:voice-preview-started", the voice's
// name) once it sounds. -> null once said, or the refusal as the error.
CommandResult agent_voice_preview_command(CommandContext& call);

} // namespace vorma::app::agent_window
