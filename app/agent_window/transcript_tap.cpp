#include "app/agent_window/transcript_tap.h"

namespace vorma::app::agent_window {

void start_transcript_tap(AppHandle&, settings::AgentProfile, std::optional<TapQuestion>) {}

} // namespace vorma::app::agent_window
