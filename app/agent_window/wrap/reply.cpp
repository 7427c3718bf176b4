#include "app/agent_window/wrap/reply.h"

namespace vorma::app::agent_window {

std::string quote_json_text(std::string_view) { return "\"\""; }
std::string clean_reply_text(std::string_view answer) { return std::string(answer); }
Result<std::vector<ProposedStep>> parse_next_steps_reply(std::string_view) {
  return fail("not built yet");
}
Status check_step_length(std::string_view, std::string_view, std::size_t) { return {}; }
NextStepCommands step_commands_for(const settings::AgentProfile&) { return NextStepCommands::Off; }
Result<std::vector<TurnNextStep>> read_next_steps(std::string_view, std::string_view,
                                                  NextStepCommands) {
  return fail("not built yet");
}
std::string next_steps_summary(std::size_t) { return {}; }

} // namespace vorma::app::agent_window
