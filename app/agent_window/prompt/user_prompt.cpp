#include "app/agent_window/prompt/user_prompt.h"

// Stand-in bodies until the user prompt is written.
namespace vorma::app::agent_window {

ClockReading read_clock() { return {}; }
std::string escape_one_line(std::string_view text) { return std::string(text); }
UserPrompt compose_user_prompt(const UserPromptInput& input, const ClockReading&) {
  return {input.question, 0};
}

} // namespace vorma::app::agent_window
