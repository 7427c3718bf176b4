// How the assistant host tells the bubble (the window "agent", and only it)
// about its turns and state, and the host's tick that keeps the ear's look
// current while something is timed. Emitting never fails the caller: a
// failure is logged ("Failed to emit {event}: {error}").
//
//   emit_agent_turn(app, turn);
//   states.emit_agent_state(app, TurnState::idle(), changes);   // older numbers dropped
#pragma once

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
#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

inline constexpr std::string_view kBubbleLabel = "agent";
inline constexpr std::string_view kEarLabel = "agent-ear";

void emit_to_bubble(AppHandle& app, std::string_view event, const OrderedJson& payload);
// The same step reporting its failure (a refused event name, a payload that
// is not UTF-8, a failed send) for a caller that logs it its own way.
Status try_emit_to_bubble(AppHandle& app, std::string_view event, const OrderedJson& payload);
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
  // Runs after every state that went out, before the after-idle hook (the
  // host tick's `start_host_once`).
  using AfterSend = std::function<void()>;
  explicit StateEmitter(AfterIdle after_idle = {}, AfterSend after_send = {})
      : after_idle_(std::move(after_idle)), after_send_(std::move(after_send)) {}

  void emit_agent_state(AppHandle& app, const TurnState& state, std::uint64_t sequence);

private:
  std::mutex mutex_;
  std::uint64_t last_ = 0;
  AfterIdle after_idle_;
  AfterSend after_send_;
};

// What the host's tick needs to know each time it plans its next refresh.
struct TickReading {
  bool clock_word = false;                          // the ear's line is one of the clock words
  std::optional<std::chrono::milliseconds> elapsed; // the working turn's running time
  bool reply_window = false;
};

// None: nothing to time; PokeOnly: wait for a poke only; After: the delay.
struct TickDelay {
  enum class Kind { None, PokeOnly, After } kind = Kind::None;
  std::chrono::milliseconds delay{0};
  bool operator==(const TickDelay&) const = default;
};

// Refreshes at 5 s, at 20 s and every whole second after while a clock word
// shows; at least twice a second while a reply window is open.
TickDelay next_tick_delay(const TickReading& reading);

// How the tick waits: the time now, and a wait for a poke until a deadline
// (none: for a poke only) that answers whether it was poked. Tests give
// their own; by default the steady clock and the poke signal.
struct TickWaits {
  using Instant = std::chrono::steady_clock::time_point;
  std::function<Instant()> now;
  std::function<bool(std::optional<Instant> deadline)> wait;
};

// The tick task: started once, it waits for the planned delay or a poke and
// refreshes the ear's look when a deadline passes; it ends when nothing is timed.
// `Read` and `Refresh` may run after the tick is gone until its task notices
// (at its next wake): they must hold what they use.
class HostTick {
public:
  using Read = std::function<std::optional<TickReading>()>; // none: no application state
  using Refresh = std::function<void()>;                    // starts a look refresh, returns
  using Start = std::function<void(std::function<void()>)>; // runs the task body somewhere

  // `poke` is the signal the tick waits on (shared with whoever wakes it);
  // none: a signal of its own.
  HostTick(Read read, Refresh refresh, Start start, std::shared_ptr<WakeSignal> poke = nullptr,
           TickWaits waits = {});
  ~HostTick(); // stops the task
  HostTick(const HostTick&) = delete;
  HostTick& operator=(const HostTick&) = delete;

  // Pokes the tick, starts a look refresh, and starts the task unless it runs.
  void start_host_once();
  void poke();
  // Ends the task at its next wake, and starts none again (shut-down).
  void stop();

private:
  struct Shared;
  static void run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  Start start_;
};

} // namespace vorma::app::agent_window
