#include "app/agent_window/commands_window.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/internal/command_host.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/turn/record.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "platform/shell/clipboard.h"

namespace vorma::app::agent_window {

namespace {

CommandResult null_or_error(const Status& done) {
  VORMA_TRY(done);
  return OrderedJson(nullptr);
}

// Runs a host operation that answers nothing.
template <class Operation> CommandResult on_host(CommandContext& call, Operation&& operation) {
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  operation(*host);
  return OrderedJson(nullptr);
}

// The identity's chosen voice; none without an identity or a voice.
std::optional<std::string> identity_voice(const AppState& state) {
  if (!state.settings) return std::nullopt;
  const auto& identity = state.settings->snapshot()->agents.identity;
  if (!identity) return std::nullopt;
  return identity->voice;
}

OrderedJson voices_json(const std::vector<VoiceChoice>& voices) {
  OrderedJson list = OrderedJson::array();
  for (const VoiceChoice& voice : voices) {
    OrderedJson entry = OrderedJson::object();
    entry["name"] = voice.name;
    entry["label"] = voice.label;
    entry["chosen"] = voice.chosen;
    list.push_back(std::move(entry));
  }
  return list;
}

} // namespace

CommandResult agent_ear_look_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  std::optional<OrderedJson> look = host->ear_look(call.app());
  if (!look) return OrderedJson(nullptr);
  return std::move(*look);
}

CommandResult agent_ear_click_command(CommandContext& call) {
  return on_host(call, [&](AssistantHost& host) { host.ear_click(call.app()); });
}

CommandResult agent_hear_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  return null_or_error(host->hear_held_answer(call.app(), id));
}

CommandResult agent_voices_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  VORMA_ASSIGN_OR_RETURN(std::vector<VoiceChoice> voices,
                         host->list_voice_pack(identity_voice(*state)));
  return voices_json(voices);
}

CommandResult agent_stop_speaking_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string id, call.arg<std::string>("id"));
  return on_host(call, [&](AssistantHost& host) { host.stop_speaking(call.app(), id); });
}

CommandResult agent_ear_drag_command(CommandContext& call) {
  return on_host(call, [&](AssistantHost& host) { host.ear_drag(call.app()); });
}

CommandResult agent_ear_open_command(CommandContext& call) {
  return on_host(call, [&](AssistantHost& host) { host.ear_open(call.app()); });
}

CommandResult agent_bubble_hide_command(CommandContext& call) {
  return on_host(call, [&](AssistantHost& host) { host.bubble_hide(call.app()); });
}

CommandResult agent_bubble_height_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(double height, call.arg<double>("height"));
  return on_host(call, [&](AssistantHost& host) { host.bubble_height(call.app(), height); });
}

CommandResult agent_copy_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string text, call.arg<std::string>("text"));
  VORMA_TRY(internal::command_host(call));
  auto clipboard = call.app().managed<shell::Clipboard>();
  if (!clipboard) return fail("The clipboard is not available: this session has no display.");
  return null_or_error(clipboard->write_text(text));
}

CommandResult agent_stop_command(CommandContext& call) {
  return on_host(call, [&](AssistantHost& host) { host.stop_current_turn(call.app()); });
}

CommandResult agent_start_over_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  return null_or_error(host->start_over(call.app()));
}

CommandResult agent_turn_state_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  return turn_state_json(host->turn_state());
}

CommandResult agent_profile_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_TRY(internal::command_host(call));
  return agent_profile_json(current_agent_profile(*state));
}

CommandResult agent_decide_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(std::string answer, call.arg<std::string>("answer"));
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  return null_or_error(host->decide(call.app(), id, answer));
}

CommandResult agent_waiting_consent_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  return host->waiting_consent();
}

CommandResult agent_can_listen_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  return OrderedJson(host->press().can_listen());
}

CommandResult agent_latch_stop_command(CommandContext& call) {
  return on_host(call, [&](AssistantHost& host) { host.latch_stop(call.app()); });
}

bool current_agent_speaks(AppHandle& app) {
  const auto state = app.state();
  if (!state) return false;
  const std::optional<settings::AgentProfile> profile = current_agent(*state);
  return profile && profile->speaks;
}

} // namespace vorma::app::agent_window
