// The parked recording start: a start asked for before the speech models can
// run it waits here, the one pending start, until the engine is ready, the user
// cancels it, a notification withdraws it or a timer reaps it. Each park raises
// the pending generation, so work scheduled for a parked start can tell that
// the start it meant has since been taken or replaced.
//
//   if (auto generation = slot.set_pending_start(std::move(start)))
//     arm_timeout(*generation);   // later: slot.take_pending_if_generation(*generation)
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/session/session_state.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::session {

// A start with its request (whose meeting row was created in state 'starting').
struct PendingRecording {
  StartRequest request;
  StartProvenance provenance;
  bool operator==(const PendingRecording&) const = default;
};

// The resume of an ended or restarting meeting. `link` is the recording
// control's resume detail (absent: no detail). A keep-armed resume (the
// restart recovery) outlives the ordinary promotion and cancel paths.
struct PendingResume {
  std::string meeting_id;
  std::optional<CallLink> link;
  bool keep_armed = false;
  bool operator==(const PendingResume&) const = default;
};

using PendingStart = std::variant<PendingRecording, PendingResume>;

// The meeting a pending start is for.
const std::string& pending_start_meeting_id(const PendingStart& start);

struct TakenPending {
  PendingStart start;
  std::uint64_t generation = 0;
};

// The pending slot and its generation counter, behind the pending lock. No
// operation here takes the session lock, so it may be called while that is
// held (never the reverse order).
class PendingSlot {
public:
  // When empty: stores the start and answers the new generation (one above the
  // last). When a start is held: drops the new one and answers nothing.
  std::optional<std::uint64_t> set_pending_start(PendingStart start);

  bool has_pending_start() const;
  // The generation of the held start, or nothing when the slot is empty.
  std::optional<std::uint64_t> pending_generation() const;
  std::optional<std::string> pending_meeting_id() const;

  // Empties the slot and answers what it held with its generation.
  std::optional<TakenPending> take_pending_start();
  // As `take_pending_start`, but a keep-armed resume stays and nothing is answered.
  std::optional<TakenPending> take_pending_for_start();
  // Takes the held start only when it is a recording start of the
  // call-detection kind for exactly `meeting_id`, parked at `generation`.
  std::optional<PendingStart> take_pending_if_matches(std::string_view meeting_id,
                                                      std::uint64_t generation);
  // Takes the held start only when it is still the one parked at `generation`:
  // the check late work on behalf of a parked start makes before it acts.
  std::optional<PendingStart> take_pending_if_generation(std::uint64_t generation);
  // Runs `work` on the held recording start (not a resume) under the pending
  // lock, so that it can be changed in place without a new generation; a true
  // answer takes it out of the slot and answers it.
  std::optional<TakenPending>
  update_pending_recording(const std::function<bool(PendingRecording&)>& work);

private:
  mutable std::mutex mutex_;
  std::optional<PendingStart> held_;
  // Written and read under `mutex_`; atomic so that a reader never needs more.
  std::atomic<std::uint64_t> generation_{0};
};

// The user's cancel of a parked start (the cancel command, the hotkey, the
// tray): takes the start out of the slot as a promotion would (a keep-armed
// resume stays) and, for a recording start, deletes the meeting row created
// for it while that row is still 'starting'. Answers the meeting of the start
// it took; with none parked it does nothing.
std::optional<std::string> cancel_parked_start(PendingSlot& slot, database::DbPool& db);

} // namespace vorma::app::session
