// The ear's presence decision: from why presence is looked at, what the
// application looks like now and the wall clock, whether the ear should be
// on screen, and which action brings it there. Pure: no clock, no locks.
//
//   PresenceDecision decision = decide_presence(PresenceReason::Tick, snapshot, now);
//   PresenceStep step = choose_presence_action(PresenceReason::Tick, decision, snapshot);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/agent_window/presence_worker.h"

namespace vorma::app::agent_window {

using WallTime = std::chrono::system_clock::time_point;

// The ear lingers this long after the last activity.
inline constexpr std::chrono::seconds kEarLinger{600};

// What a reason job reads afresh before it decides.
struct PresenceSnapshot {
  bool enabled = false;  // agentWindowEnabled
  bool keep = false;     // agentWindowKeepOnScreen
  bool put_away = false; // hidden until the next meeting
  bool visible = false;  // the ear is on screen
  // The live meeting is bound to the assistant and has one (its choice, or the active workspace).
  bool meeting = false;
  // A turn works or waits, or hold-to-talk, the bubble or the latch holds the ear.
  bool busy = false;
  // A held scheduled meeting starts within 300 s or started less than 120 s ago.
  bool upcoming = false;
  // At the last decision the ear was shown only for that meeting.
  bool upcoming_only = false;
  std::optional<WallTime> last_activity;
};

struct PresenceDecision {
  std::optional<WallTime> last_activity; // stored back for the next decision
  bool summon = false;                   // overrides the ear having been put away
  bool show = false;                     // the ear should be on screen
  bool operator==(const PresenceDecision&) const = default;
};

PresenceDecision decide_presence(PresenceReason reason, const PresenceSnapshot& snapshot,
                                 WallTime now);

enum class PresenceAction : std::uint8_t { Show, SwitchOff, LetLeave, Nothing };

struct PresenceStep {
  PresenceAction action = PresenceAction::Nothing;
  bool settled = false; // the ear already is where the decision wants it
  bool operator==(const PresenceStep&) const = default;
};

PresenceStep choose_presence_action(PresenceReason reason, const PresenceDecision& decision,
                                    const PresenceSnapshot& snapshot);

} // namespace vorma::app::agent_window
