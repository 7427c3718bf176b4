#include "app/agent_window/host/events.h"

// Stand-in bodies until the host's events are written.
namespace vorma::app::agent_window {

void emit_to_bubble(AppHandle&, std::string_view, const OrderedJson&) {}
void emit_text_to_bubble(AppHandle&, std::string_view, std::string) {}
void emit_agent_turn(AppHandle&, const AgentTurn&) {}
void emit_agent_turns(AppHandle&, const std::vector<OrderedJson>&) {}
void StateEmitter::emit_agent_state(AppHandle&, const TurnState&, std::uint64_t) {}
TickDelay next_tick_delay(const TickReading&) { return {}; }
HostTick::HostTick(Read read, Refresh refresh, Start start)
    : read_(std::move(read)), refresh_(std::move(refresh)), start_(std::move(start)) {}
void HostTick::start_host_once() {}
void HostTick::poke() {}
void HostTick::run() {}

} // namespace vorma::app::agent_window
