#include "app/agent_window/turn/record.h"

// Stand-in bodies until the turn record is written.
namespace vorma::app::agent_window {

std::string_view json_name(TurnStatus) { return ""; }
std::string_view json_name(TurnKind) { return ""; }
std::string_view json_name(TurnPhase) { return ""; }
std::string_view json_name(SpeechHold) { return ""; }
std::string_view json_name(ToolCategory) { return ""; }
std::string_view json_name(NextStepStatus) { return ""; }
std::string_view json_name(NextStepCommands) { return ""; }
std::string_view json_name(TurnDoing) { return ""; }
std::string_view log_name(TurnKind) { return ""; }
std::string_view log_name(TurnStatus) { return ""; }

AgentTurn new_turn(const TurnAdmission& admission, TurnStatus status, std::string body,
                   std::string_view backend) {
  AgentTurn turn;
  turn.id = admission.id;
  turn.question = admission.question;
  turn.status = status;
  turn.body = std::move(body);
  turn.backend = std::string(backend);
  turn.kind = admission.kind;
  return turn;
}
std::string turn_json_text(const AgentTurn&) { return "{}"; }
OrderedJson turn_json(const AgentTurn&) { return OrderedJson::object(); }
bool derive_turn_doing(AgentTurn&, std::uint64_t) { return false; }
OrderedJson turn_state_json(const TurnState&) { return OrderedJson::object(); }

} // namespace vorma::app::agent_window
