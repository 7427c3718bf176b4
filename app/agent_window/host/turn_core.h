// What the host's admission, drive and controls share for the life of the
// assistant: the turn slot and turn counter, the declined lines, the reply
// record (the previous exchange a follow-up refers to), the state every run
// shares (consent, run slot, permits, agent jobs), the voice and the speech
// state, and where events go.
//
//   auto core = std::make_shared<TurnCore>(parts);
//   std::string id = core->next_turn_id();    // "turn-1", "turn-2", …
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/agent_window/consent/consent_state.h"
#include "app/agent_window/host/held_lines.h"
#include "app/agent_window/host/next_steps.h"
#include "app/agent_window/host/turn_request.h"
#include "app/agent_window/host/turn_slot.h"
#include "app/agent_window/runner/runner.h"
#include "app/agent_window/voice/speech_state.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// Where the host's own events go (the bubble, in the program).
class HostEvents {
public:
  virtual ~HostEvents() = default;
  virtual void turn(AppHandle& app, const AgentTurn& turn) = 0;
  // Stale states (a lower change count than one already sent) are dropped.
  virtual void state(AppHandle& app, const StateStamp& stamp) = 0;
  virtual void consent(AppHandle& app, const std::optional<ConsentRequest>& front) = 0;
  virtual void turns(AppHandle& app, const std::vector<OrderedJson>& turns) = 0;
  virtual void refresh(AppHandle& app) = 0;
};

// Allows a question's spoken reply to be recorded as the reply (see ReplyRecord).
struct ReplyTicket {
  std::uint64_t generation = 0;
  std::uint64_t order = 0;
};

// The last answered question with a spoken part: what a follow-up refers to.
class ReplyRecord {
public:
  struct Reply {
    std::string turn_id{};
    std::string question{};
    std::string answer{};
    std::string spoken{};
    double at = 0; // wall-clock seconds
    std::uint64_t order = 0;
  };

  // A ticket of the current generation, numbered after every earlier one.
  ReplyTicket issue_ticket();
  // Replaces the reply when the ticket is of the current generation and not
  // older than the recorded one; true when it did.
  bool record(const ReplyTicket& ticket, Reply reply);
  // The question and the answer of the recorded reply.
  std::optional<std::pair<std::string, std::string>> previous() const;
  // Forgets the reply; older tickets no longer record.
  void forget();

private:
  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::uint64_t issued_ = 0;
  std::optional<Reply> reply_;
};

struct TurnCore {
  using TaskStarter = std::function<void(AppHandle&, std::function<void()>)>;
  using StreamStarter = std::function<bool(AppHandle&, std::function<void()>)>;
  using Scheduler =
      std::function<void(AppHandle&, std::chrono::milliseconds, std::function<void()>)>;
  using TapClock = std::function<std::chrono::steady_clock::time_point()>;

  TurnSlot slot;
  DeclinedLines declined;
  HeldLines held_lines;
  NextStepsStore next_steps;
  ReplyRecord reply;
  std::shared_ptr<HostRunState> run = std::make_shared<HostRunState>();
  std::shared_ptr<HostEvents> events;
  // Runs a drive (blocking work); the program's: the runtime's blocking pool.
  TaskStarter start_task;
  // Runs a voice stream's task, never on the caller, who may hold the locks
  // it takes; false: refused at shutdown. The program's: the runtime's
  // blocking pool.
  StreamStarter start_stream;
  // Runs a task after a delay (the quiet turn's reveal); the program's: the runtime's.
  Scheduler run_after;
  TapClock tap_clock; // none: the steady clock
  // A question's run environment; none: the program's (`program_run_environment`).
  std::function<RunEnvironment(AppHandle&)> run_environment;
  // The streamed-answer run; none: `stream_answer`.
  std::function<TurnAnswer(RunInputs, bool may_decline)> stream;
  // The application's speaking state; none: the assistant has no voice.
  std::shared_ptr<VoiceRuntime> voice;
  std::shared_ptr<HostSpeech> speech = std::make_shared<HostSpeech>();
  // Set once the application quits: no warm child is started after that.
  std::atomic<bool> quitting{false};

  // Whether a voice exists that can speak (an installed pack or a built synthesizer).
  bool voice_usable() const { return voice && voice->voice_usable(); }

  // "turn-" and the counter after adding one to it.
  std::string next_turn_id();
  std::uint64_t turns_counted() const { return counter_.load(); }

private:
  std::atomic<std::uint64_t> counter_{0};
};

// "agent:consent" with the front waiting ask (or null), for the runs and decisions.
void emit_agent_consent(AppHandle& app, const std::optional<ConsentRequest>& front);

} // namespace vorma::app::agent_window
