#include "app/agent_window/spoken/speech_text.h"

namespace vorma::app::agent_window {

std::optional<std::string> spoken_text_passes(std::string_view chunk) {
  if (chunk.empty()) return std::nullopt;
  return std::string(chunk);
}

} // namespace vorma::app::agent_window
