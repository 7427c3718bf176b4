// The front end's hold on the model downloads: read the whole state, retry a
// failed phase, fetch another tier's speech packs, the local language model
// or the voice pack, and commit the transcription language in onboarding.
// Each reads the state or sends one request to the manager and answers at
// once; later changes reach the front end as `download:progress`.
//
//   {"download_get_state", 11, Sync, download_get_state_command},
#pragma once

#include "app/commands/command_context.h"
#include "app/commands/command_result.h"

namespace vorma::app {

// The state's JSON, copied under its lock.
CommandResult download_get_state_command(CommandContext& call);
// Sends Retry; null.
CommandResult download_retry_command(CommandContext& call);
// {version}: sends the tier's recogniser and preview kinds; null, or
// "Unknown ASR version '<version>'". The settings are not changed.
CommandResult download_alternate_asr_command(CommandContext& call);
// Sends [LlmServer, LlmModel]; null.
CommandResult download_local_llm_command(CommandContext& call);
// Sends [PocketTts]; null.
CommandResult download_agent_voice_pack_command(CommandContext& call);
// {version}: saves the tier, lets the first batch start, cancels a running
// batch and asks for the new tier's packs as the phase calls for; null, or
// "Unknown ASR version '<version>'".
CommandResult onboarding_select_language_command(CommandContext& call);

} // namespace vorma::app
