/*
 * Turns one presence reason, a snapshot and the time into an action for the ear, without touching
 * shared state. decide_presence works out the summon flag, the activity stamp and whether the ear
 * should show. choose_presence_action then needs that decision with the same reason and snapshot,
 * because it compares what is wanted with what is visible.
 */
#include "app/agent_window/stay/decide.h"

#include <algorithm>

namespace vorma::app::agent_window {

namespace {

using Tag = PresenceReason::Tag;

// A Meeting reason summons only while the snapshot has a live meeting, so the news of a meeting
// ending cannot undo a put-away.
bool summons(PresenceReason reason, const PresenceSnapshot& snapshot) {
  switch (reason.tag()) {
  case Tag::Switched:
  case Tag::Asked: return true;
  case Tag::Kept:
  case Tag::Reminder: return reason.flag();
  case Tag::Meeting: return snapshot.meeting;
  case Tag::Boot:
  case Tag::Used:
  case Tag::Ended:
  case Tag::Tick: return false;
  }
  return false;
}

// Whether the reason itself counts as activity now.
bool refreshes(PresenceReason reason) {
  switch (reason.tag()) {
  case Tag::Boot:
  case Tag::Kept:
  case Tag::Asked:
  case Tag::Used:
  case Tag::Ended: return true;
  case Tag::Switched: return reason.flag();
  case Tag::Meeting:
  case Tag::Reminder:
  case Tag::Tick: return false;
  }
  return false;
}

} // namespace

PresenceDecision decide_presence(PresenceReason reason, const PresenceSnapshot& snapshot,
                                 WallTime now) {
  PresenceDecision decision;
  decision.summon = summons(reason, snapshot);
  // A meeting or busy state restamps activity at each decision, so the linger counts from the last
  // decision that saw it.
  if (snapshot.meeting || snapshot.busy || refreshes(reason))
    decision.last_activity = now;
  else if (snapshot.last_activity) // a stamp from the future counts as now
    decision.last_activity = std::min(now, *snapshot.last_activity);
  const bool recent = decision.last_activity && now - *decision.last_activity < kEarLinger;
  // Meeting, busy and upcoming ignore put_away; the linger and keep count only if the ear was not
  // put away or this reason summons it.
  decision.show =
      snapshot.enabled && (snapshot.meeting || snapshot.busy || snapshot.upcoming ||
                           ((!snapshot.put_away || decision.summon) && (recent || snapshot.keep)));
  return decision;
}

PresenceStep choose_presence_action(PresenceReason reason, const PresenceDecision& decision,
                                    const PresenceSnapshot& snapshot) {
  // Tested first so that switching off gives SwitchOff even when the ear is hidden, where the code
  // below would give Nothing.
  if (reason.tag() == Tag::Switched && !reason.flag()) return {PresenceAction::SwitchOff, false};
  if (decision.show) {
    if (reason.tag() == Tag::Asked) return {PresenceAction::Show, false};
    // A tick never brings the ear up; the next other reason does.
    if (reason.tag() == Tag::Tick || snapshot.visible) return {PresenceAction::Nothing, true};
    return {PresenceAction::Show, false};
  }
  if (snapshot.visible) return {PresenceAction::LetLeave, false};
  return {PresenceAction::Nothing, true};
}

} // namespace vorma::app::agent_window
