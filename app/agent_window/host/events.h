// How the assistant host tells the bubble (the window "agent", and only it)
// about its turns and state, and the host's tick that keeps the ear's look
// current while something is timed. Emitting never fails the caller: a
// failure is logged ("Failed to emit {event}: {error}").
//
//   emit_agent_turn(app, turn);
//   states.emit_agent_state(app, TurnState::idle(), changes);   // older numbers dropped
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/turn/record.h"
#include "vorma-core/json.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

inline constexpr std::string_view kBubbleLabel = "agent";
inline constexpr std::string_view kEarLabel = "agent-ear";

void emit_to_bubble(AppHandle& app, std::string_view event, const OrderedJson& payload);
// The same with a payload already written as JSON text.
void emit_text_to_bubble(AppHandle& app, std::string_view event, std::string payload_json);

void emit_agent_turn(AppHandle& app, const AgentTurn& turn);
void emit_agent_turns(AppHandle& app, const std::vector<OrderedJson>& turns);

// The bubble's "agent:state", in sequence order: a state whose number is
// lower than the last one sent is stale and dropped; an equal one goes again.
class StateEmitter {
public:
  // Runs after an idle or stopped state went out (the after-meeting hook and
  // the presence worker's Ended), when the application state exists.
  using AfterIdle = std::function<void(AppHandle&)>;
  explicit StateEmitter(AfterIdle after_idle = {}) : after_idle_(std::move(after_idle)) {}

  void emit_agent_state(AppHandle& app, const TurnState& state, std::uint64_t sequence);

private:
  std::mutex mutex_;
  std::uint64_t last_ = 0;
  AfterIdle after_idle_;
};

// What the host's tick needs to know each time it plans its next refresh.
struct TickReading {
  bool clock_word = false; // the ear's line is one of the clock words
  std::optional<std::chrono::milliseconds> elapsed; // the working turn's running time
  bool reply_window = false;
};

// None: nothing to time; a zero-argument answer: wait for a poke only.
struct TickDelay {
  enum class Kind { None, PokeOnly, After } kind = Kind::None;
  std::chrono::milliseconds delay{0};
  bool operator==(const TickDelay&) const = default;
};

// Refreshes at 5 s, at 20 s and every whole second after while a clock word
// shows; at least twice a second while a reply window is open.
TickDelay next_tick_delay(const TickReading& reading);

// The tick task: started once, it waits for the planned delay or a poke and
// refreshes the ear's look when a deadline passes; it ends when nothing is timed.
class HostTick {
public:
  using Read = std::function<std::optional<TickReading>()>; // none: no application state
  using Refresh = std::function<void()>;
  using Start = std::function<void(std::function<void()>)>; // runs the task body somewhere

  HostTick(Read read, Refresh refresh, Start start);
  // Pokes the tick, starts a look refresh, and starts the task unless it runs.
  void start_host_once();
  void poke();

private:
  void run();

  Read read_;
  Refresh refresh_;
  Start start_;
  std::shared_ptr<WakeSignal> poke_ = std::make_shared<WakeSignal>();
  std::atomic<bool> started_{false};
};

} // namespace vorma::app::agent_window
