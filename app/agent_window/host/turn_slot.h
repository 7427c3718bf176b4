// The host's single turn slot: the kind of the running turn, the questions
// waiting behind it (at most 8), the stop mark, the generation that tells a
// drive its turn was cancelled, the change counter that orders the state
// publications, and the tap of the running turn. One lock, held only for one
// check or change; callers publish after it is released.
//
//   auto admitted = slot.admit(entry, /*may_wait=*/true);
//   if (admitted.decision == TurnSlot::Decision::Started) start_drive(admitted.generation);
//   auto stopped = slot.stop();           // waiting questions and the running tap, taken out
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_window/host/turn_request.h"
#include "app/agent_window/turn/record.h"

namespace vorma::app::agent_window {

class TurnHost;
class TurnTap;

struct WaitingEntry {
  TurnRequest request;
  std::shared_ptr<TurnHost> host;
  // A held answer's voicing: when set, the entry says that answer (the
  // request carries its turn's id and kind) instead of running a question.
  std::function<void()> voicing{};
};

// A state as published: the state and the change count it was taken at.
struct StateStamp {
  TurnState state;
  std::uint64_t changes = 0;
  bool operator==(const StateStamp&) const = default;
};

class TurnSlot {
public:
  static constexpr std::size_t kMaxWaiting = 8;

  enum class Decision { Started, Queued, Busy, TooMany };
  struct Admitted {
    Decision decision = Decision::TooMany;
    StateStamp stamp;
    std::uint64_t generation = 0; // the started turn's
  };
  // Starts the entry at once when nothing runs and nothing waits (the stop
  // mark cleared, the generation raised); otherwise queues it when
  // `may_wait` and fewer than 8 wait (the entry is moved in). Every attempt
  // counts as a change.
  Admitted admit(WaitingEntry& entry, bool may_wait);

  // A held answer's voicing: started at once when nothing runs and nothing
  // waits; otherwise first in the queue, replacing a voicing that waited
  // (the questions keep their places).
  Admitted admit_voicing(WaitingEntry& entry);

  // Whether `generation` is still the slot's.
  bool holds(std::uint64_t generation) const;
  // Makes `tap` the running turn's while `generation` is the slot's.
  bool register_tap(std::uint64_t generation, std::shared_ptr<TurnTap> tap);
  // The run of `generation` ended: false when the slot moved on (the outcome
  // is dropped). Otherwise the slot lets go of the running tap.
  bool finish_run(std::uint64_t generation);

  struct Next {
    bool ours = false; // the generation was still the drive's
    std::optional<WaitingEntry> entry;
    std::uint64_t generation = 0;
    StateStamp stamp;
  };
  // The drive of `generation` finished a turn: the first waiting entry starts
  // (the generation raised), or the slot goes idle (stopped with the mark).
  Next next(std::uint64_t generation);

  struct Stopped {
    bool anything = false; // a turn ran or questions waited
    std::vector<WaitingEntry> waiting;
    std::shared_ptr<TurnTap> running;
    StateStamp stamp;
  };
  // Stop (and quit): with something running or waiting the stop mark is set,
  // the waiting entries and the running tap are taken out, no turn runs and
  // the generation moves on, so the running drive drops its turn.
  Stopped stop();

  struct StartOver {
    bool refused = false; // a turn runs
    bool was_stopped = false;
    StateStamp stamp;
  };
  // Refused while a turn runs; otherwise the stop mark is cleared.
  StartOver start_over();

  StateStamp state() const;
  std::size_t waiting() const;
  // The id of the turn that runs now (its run has begun); none otherwise.
  std::optional<std::string> running_turn_id() const;
  // The running turn's tap (its run has begun); none otherwise.
  std::shared_ptr<TurnTap> running_tap() const;

private:
  StateStamp stamp_locked() const;

  mutable std::mutex mutex_;
  std::optional<TurnKind> running_;
  std::deque<WaitingEntry> waiting_;
  bool stopped_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t changes_ = 0;
  std::shared_ptr<TurnTap> tap_;
};

} // namespace vorma::app::agent_window
