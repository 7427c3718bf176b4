/*
 * Each command reads its argument, gets the assistant host and hands the work over, and the first
 * step that fails ends the command with its error. Asking and asking again also settle which
 * assistant answers before the host is called. Acting on a next step or hearing an answer again
 * needs only an id. Two small helpers turn the host's results into JSON.
 */
#include "app/agent_window/commands_turns.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/internal/command_host.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/turn/record.h"
#include "app/frame/state.h"

namespace vorma::app::agent_window {

namespace {

// The assistant that answers now, for a question that needs one. The switch
// is checked first, so that an assistant that is off never reads as unset.
Result<settings::AgentProfile> answering_assistant(CommandContext& call, AssistantHost& host) {
  VORMA_TRY(host.ensure_enabled());
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  // Read at the time of the call, so a change of settings applies to the next question.
  std::optional<settings::AgentProfile> profile = current_agent(*state);
  if (!profile) return fail(std::string(kNeedsAssistant));
  return std::move(*profile);
}

// Takes the host's result whole, so a refused admission leaves here as the command's error with
// its text unchanged.
CommandResult state_json(const Result<TurnState>& admitted) {
  VORMA_TRY(admitted);
  return turn_state_json(*admitted);
}

CommandResult null_or_error(const Status& done) {
  VORMA_TRY(done);
  return OrderedJson(nullptr);
}

} // namespace

CommandResult agent_ask_command(CommandContext& call) {
  // The argument comes first, so a malformed call is reported as such even while the assistant is
  // off.
  VORMA_ASSIGN_OR_RETURN(std::string question, call.arg<std::string>("question"));
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  VORMA_ASSIGN_OR_RETURN(settings::AgentProfile profile, answering_assistant(call, *host));
  return state_json(
      host->ask_assistant(call.app(), AskRequest{std::move(profile), std::move(question)}));
}

CommandResult agent_ask_again_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  VORMA_ASSIGN_OR_RETURN(settings::AgentProfile profile, answering_assistant(call, *host));
  return state_json(host->ask_again(call.app(), profile, id));
}

CommandResult agent_do_next_step_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  // No assistant is looked up, so a step can run without an identity. Refusing while off is left
  // to the host.
  return state_json(host->do_next_step(call.app(), id));
}

CommandResult agent_skip_next_step_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  return null_or_error(host->skip_next_step(call.app(), id));
}

CommandResult agent_next_steps_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  // There is no check of the switch on this path, so cards stay readable while the assistant is
  // off.
  return host->next_steps();
}

CommandResult agent_say_again_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  return null_or_error(host->say_again(call.app(), id));
}

} // namespace vorma::app::agent_window
