/*
 * Takes one snapshot, lets decide_presence and choose_presence_action settle what to do, and
 * carries the result out through the host. The values stored on the way are those the next
 * snapshot is expected to return, so reasons must be applied one after another.
 */
#include "app/agent_window/stay/apply.h"

#include <string>
#include <string_view>

#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::stay";

using Tag = PresenceReason::Tag;

// Switched and Kept refresh the menu whatever was done. Meeting and Ended do so here only when
// nothing else happened, and LetLeave counts even if the ear stayed.
bool menu_follows(PresenceReason reason, PresenceAction action) {
  if (reason.tag() == Tag::Switched || reason.tag() == Tag::Kept) return true;
  if (action == PresenceAction::SwitchOff || action == PresenceAction::LetLeave) return true;
  return action == PresenceAction::Nothing &&
         (reason.tag() == Tag::Meeting || reason.tag() == Tag::Ended);
}

} // namespace

void apply_presence_reason(PresenceHost& host, PresenceReason reason, WallTime now) {
  const PresenceSnapshot snapshot = host.snapshot();
  const PresenceDecision decision = decide_presence(reason, snapshot, now);
  const PresenceStep step = choose_presence_action(reason, decision, snapshot);

  // Decides again as if no meeting were near. If the ear would then not show, the upcoming meeting
  // alone holds it.
  PresenceSnapshot without_upcoming = snapshot;
  without_upcoming.upcoming = false;
  const bool upcoming_only_now =
      decision.show && !decide_presence(reason, without_upcoming, now).show;

  if (decision.summon) host.clear_put_away();
  host.store_last_activity(decision.last_activity);
  // `snapshot` still has the earlier value, which the warming check below compares with this one.
  host.set_held_only_by_upcoming(upcoming_only_now);

  const std::string text = presence_reason_text(reason);
  bool left = false;
  switch (step.action) {
  case PresenceAction::Show:
    log::info(kTarget, "agent: showing the ear ({})", text);
    host.show_ear();
    break;
  case PresenceAction::SwitchOff: host.switch_off(); break;
  case PresenceAction::LetLeave: left = host.let_ear_leave(); break;
  case PresenceAction::Nothing: break;
  }

  // The ear stays for the meeting that has now begun: its assistant is wanted soon.
  if (step.settled && snapshot.visible && snapshot.upcoming_only && !upcoming_only_now)
    host.warm_current_assistant();
  if (menu_follows(reason, step.action)) host.refresh_tray_menu();
  if (!left) return;
  log::info(kTarget, "agent: the ear left, nothing was holding it ({})", text);
  if (!host.left_notice_shown()) host.notify_ear_left();
}

} // namespace vorma::app::agent_window
