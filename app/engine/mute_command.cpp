#include "app/engine/mute_command.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/engine/speech_engine.h"

namespace vorma::app::engine {
namespace {

std::optional<Lane> lane_of(std::string_view source) {
  if (source == "microphone") return Lane::Mic;
  if (source == "system") return Lane::System;
  return std::nullopt;
}

} // namespace

CommandResult engine_set_muted_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(const std::string source, call.arg<std::string>("source"));
  VORMA_ASSIGN_OR_RETURN(const bool muted, call.arg<bool>("muted"));
  const std::optional<Lane> lane = lane_of(source);
  // Refused rather than ignored: the caller's mute button must not show a
  // state the engine never took.
  if (!lane) return fail("engine_set_muted: unknown source '{}'", source);
  if (const auto engine = call.app().managed<SpeechEngine>())
    engine->set_source_muted(*lane, muted);
  return OrderedJson(nullptr);
}

} // namespace vorma::app::engine
