#include "app/agent_window/voice/utterance.h"

#include <string>

namespace vorma::app::agent_window {

Status say_once(VoiceRuntime*, const std::function<bool()>&, std::string_view, std::string_view,
                const std::function<void()>&) {
  return fail(std::string(kNoVoicePack));
}

} // namespace vorma::app::agent_window
