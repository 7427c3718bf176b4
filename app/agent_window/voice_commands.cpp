/*
 * Speaks a sample sentence in a chosen voice. The command passes its checks in a fixed order
 * (assistant set up, host available, voice in the pack) before anything sounds, then hands the
 * speech to run_blocking. A refusal at any step, the speech included, becomes the command's error.
 */
#include "app/agent_window/voice_commands.h"

#include <fmt/format.h>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/internal/command_host.h"
#include "app/agent_window/voice/upkeep.h"
#include "app/agent_window/voice/voices.h"
#include "app/agent_window/window/parts.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::voice_commands";

void emit_preview_started(AppHandle& app, const std::string& voice) {
  // A failed emit is logged and goes no further, so it can't turn the preview into an error.
  if (auto sent = database::emit_to_windows(app, kVoicePreviewStarted, OrderedJson(voice)); !sent)
    log::error(kTarget, "Failed to emit {}: {}", kVoicePreviewStarted, sent.error().message);
}

} // namespace

CommandResult agent_voice_preview_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string voice, call.arg<std::string>("voice"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  std::optional<settings::AgentIdentity> identity;
  if (state->settings) identity = state->settings->snapshot()->agents.identity;
  // Tested before the host is asked for its pack, so without an assistant no listing happens.
  if (!identity) return fail(std::string(kNoAssistantYet));
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  VORMA_ASSIGN_OR_RETURN(std::vector<VoiceChoice> voices, host->list_voice_pack(identity->voice));
  // The match is exact: with a pack holding "ash", "Ash" is refused.
  VORMA_TRY(voice_in_pack(voices, voice));
  const std::string sentence = fmt::format("Hello, I'm {}. This is how I sound.", identity->name);

  AppHandle& app = call.app();
  // The host's say, with the started event: behind the same switch.
  VORMA_TRY(run_blocking(app, [&app, host, sentence, voice]() -> Status {
    auto parts = window_parts(app);
    if (!host->enabled() || !parts) return fail(std::string(kAssistantNotAvailable));
    // The callback holds its own copy of the voice.
    return say_assistant_text(*parts, sentence, voice,
                              [&app, voice] { emit_preview_started(app, voice); });
  }));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::agent_window
