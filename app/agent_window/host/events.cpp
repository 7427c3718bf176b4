/*
 * Turns the host's turns and states into JSON events for one window, and runs the loop that times
 * look refreshes. An event has its name checked, becomes text and goes to the shell; the emitters
 * without a result log what fails there. StateEmitter keeps states in order under a mutex and
 * calls its hooks once the lock is released. HostTick and its task share one Shared block, so the
 * task body can outlive the object; next_tick_delay does the planning from a reading alone.
 */
#include "app/agent_window/host/events.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kHostTarget = "vorma_app::agent_window::host";

using namespace std::chrono_literals;

Status check_event_name(std::string_view event) {
  if (database::valid_event_name(event)) return {};
  return fail("Invalid event name \"{}\": only letters, digits, '-', '/', ':' and '_' are allowed",
              event);
}

// Only the bubble hears these. A shell with no window of that label
// delivers nothing and says nothing.
Status send_to_bubble(AppHandle& app, std::string_view event, std::string payload_json) {
  return app.shell().emit_payload_text(event, std::move(payload_json), std::string(kBubbleLabel));
}

void log_failure(std::string_view event, const Error& error) {
  log::error(kHostTarget, "Failed to emit {}: {}", event, error.message);
}

} // namespace

Status try_emit_to_bubble(AppHandle& app, std::string_view event, const OrderedJson& payload) {
  VORMA_TRY(check_event_name(event));
  std::string text;
  // dump() throws on a string that is not valid UTF-8; caught here, it becomes an ordinary failed
  // Status.
  try {
    text = payload.dump();
  } catch (const OrderedJson::exception& error) {
    return fail("{}", error.what());
  }
  return send_to_bubble(app, event, std::move(text));
}

void emit_to_bubble(AppHandle& app, std::string_view event, const OrderedJson& payload) {
  if (auto sent = try_emit_to_bubble(app, event, payload); !sent) log_failure(event, sent.error());
}

void emit_text_to_bubble(AppHandle& app, std::string_view event, std::string payload_json) {
  Status sent = check_event_name(event);
  if (sent) sent = send_to_bubble(app, event, std::move(payload_json));
  if (!sent) log_failure(event, sent.error());
}

void emit_agent_turn(AppHandle& app, const AgentTurn& turn) {
  emit_text_to_bubble(app, "agent:turn", turn_json_text(turn));
}

void emit_agent_turns(AppHandle& app, const std::vector<OrderedJson>& turns) {
  OrderedJson list = OrderedJson::array();
  for (const OrderedJson& turn : turns)
    list.push_back(turn);
  emit_to_bubble(app, "agent:turns", list);
}

void StateEmitter::emit_agent_state(AppHandle& app, const TurnState& state,
                                    std::uint64_t sequence) {
  {
    std::lock_guard lock(mutex_);
    if (sequence < last_) return; // a newer state went out already
    // Recorded before the send, so a state whose send fails still makes lower numbers stale.
    last_ = sequence;
    // Sent under the lock so that the bubble gets the states in order.
    emit_to_bubble(app, "agent:state", turn_state_json(state));
  }
  // The hooks run after the lock is released: the mutex is not recursive, so a hook that emitted a
  // state under it would deadlock.
  if (after_send_) after_send_();
  if (state.busy()) return;
  if (after_idle_ && app.state()) after_idle_(app);
}

TickDelay next_tick_delay(const TickReading& reading) {
  constexpr std::chrono::milliseconds kReplyStep = 500ms;
  // Without a clock word and a running time there is no mark to aim for: an open reply window
  // still gives 500 ms, a running turn waits for a poke, and otherwise the task may end.
  if (!reading.clock_word || !reading.elapsed) {
    if (reading.reply_window) return {TickDelay::Kind::After, kReplyStep};
    return {reading.elapsed ? TickDelay::Kind::PokeOnly : TickDelay::Kind::None, 0ms};
  }
  const std::chrono::milliseconds elapsed = *reading.elapsed;
  // The next mark is strictly later than the elapsed time, so the loop cannot spin on a zero
  // delay: 5 s aims at 20 s, 20.3 s at 21 s (700 ms), and 21 s at 22 s.
  std::chrono::milliseconds target;
  if (elapsed < 5s)
    target = 5s;
  else if (elapsed < 20s)
    target = 20s;
  else
    target = std::chrono::floor<std::chrono::seconds>(elapsed) + 1s;
  std::chrono::milliseconds delay = std::max(target - elapsed, 0ms);
  if (reading.reply_window) delay = std::min(delay, kReplyStep);
  return {TickDelay::Kind::After, delay};
}

struct HostTick::Shared {
  Read read;
  Refresh refresh;
  std::shared_ptr<WakeSignal> poke;
  TickWaits waits;
  std::atomic<bool> started{false};
  std::atomic<bool> stopping{false};

  TickDelay plan() const {
    if (stopping.load()) return {};
    const std::optional<TickReading> reading = read ? read() : std::nullopt;
    return reading ? next_tick_delay(*reading) : TickDelay{};
  }
};

HostTick::HostTick(Read read, Refresh refresh, Start start, std::shared_ptr<WakeSignal> poke,
                   TickWaits waits)
    : shared_(std::make_shared<Shared>()), start_(std::move(start)) {
  shared_->read = std::move(read);
  shared_->refresh = std::move(refresh);
  shared_->poke = poke ? std::move(poke) : std::make_shared<WakeSignal>();
  if (!waits.now) waits.now = [] { return std::chrono::steady_clock::now(); };
  // This function is stored inside Shared, so it holds Shared weakly; a strong pointer would be a
  // cycle that keeps both alive.
  if (!waits.wait) {
    // Holds only the signal and the flag, not the tick.
    waits.wait = [signal = shared_->poke, stopping = std::weak_ptr<Shared>(shared_)](
                     std::optional<TickWaits::Instant> deadline) {
      if (deadline) return signal->wait_until(*deadline);
      for (;;) {
        if (signal->wait_for(1h)) return true;
        // Without a deadline the wait looks at the flag hourly, and answers as if poked so that
        // run() reaches its own stop check.
        const auto shared = stopping.lock();
        if (!shared || shared->stopping.load()) return true;
      }
    };
  }
  shared_->waits = std::move(waits);
}

HostTick::~HostTick() { stop(); }

void HostTick::poke() { shared_->poke->notify(); }

void HostTick::stop() {
  // Set before the poke, so the woken task finds the flag already up.
  shared_->stopping.store(true);
  poke();
}

void HostTick::start_host_once() {
  if (shared_->stopping.load()) return;
  poke();
  if (shared_->refresh) shared_->refresh();
  // exchange hands back the old value, so of several concurrent callers just one starts a task.
  if (shared_->started.exchange(true)) return;
  if (start_) start_([shared = shared_] { run(shared); });
}

void HostTick::run(const std::shared_ptr<Shared>& shared) {
  // The deadline a poke interrupted; max: none.
  TickWaits::Instant remembered = TickWaits::Instant::max();
  for (;;) {
    TickDelay delay = shared->plan();
    if (delay.kind == TickDelay::Kind::None) {
      // Cleared before planning again: a start_host_once() that came after the first plan but saw
      // the flag still up started no task, and the second plan picks up its change.
      shared->started.store(false);
      if (shared->plan().kind == TickDelay::Kind::None) return;
      // Something is timed again: carry on, unless a new task was started meanwhile.
      if (shared->started.exchange(true)) return;
      continue;
    }
    if (delay.kind == TickDelay::Kind::PokeOnly) {
      shared->waits.wait(std::nullopt);
      remembered = TickWaits::Instant::max();
    } else {
      // A stream of pokes cannot push a due refresh further away.
      const TickWaits::Instant deadline = std::min(shared->waits.now() + delay.delay, remembered);
      if (shared->waits.wait(deadline)) {
        remembered = deadline;
      } else {
        remembered = TickWaits::Instant::max();
        if (!shared->stopping.load() && shared->refresh) shared->refresh();
      }
    }
    if (shared->stopping.load()) {
      shared->started.store(false);
      return;
    }
  }
}

} // namespace vorma::app::agent_window
