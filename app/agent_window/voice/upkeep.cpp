#include "app/agent_window/voice/upkeep.h"

namespace vorma::app::agent_window {

bool mentions_name_word(std::string_view, std::string_view, std::span<const std::string>) {
  return false;
}

void voice_follow_settings(AppHandle&, const settings::Settings&, const settings::Settings&) {}

void start_voice(AppHandle&, std::shared_ptr<WindowParts>) {}

} // namespace vorma::app::agent_window
