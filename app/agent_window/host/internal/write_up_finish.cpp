/*
 * Decides what becomes of a write-up turn once it has settled, by comparing its meeting's
 * generation with the largest one in the store. An unanswered turn is just published; an answered
 * one is either kept or turned silent under the store's lock. Publishing and the card come after
 * the lock is released, because the store allows nothing to be emitted while it is held.
 */
#include "app/agent_window/host/internal/write_up_finish.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/agent_window/host/next_steps.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/wrap/reply.h"
#include "app/engine/engine_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/notifications/notification_service.h"
#include "app/session/session.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::host::write_up";

void show_card(AppHandle& app, const WriteUpOrigin& origin, const AgentTurn& turn) {
  if (!app.state() || turn.status != TurnStatus::Answered) return;
  const bool recording = meeting_being_recorded(app);
  // An import counts as recording too, so it holds the card back even when no session is live.
  if (turn.kind != TurnKind::Wrap || turn.next_steps.empty() || recording) {
    log::info(kTarget, "agent: no card for the finished {} turn (meeting running: {})",
              log_name(turn.kind), recording);
    return;
  }
  notifications::NotificationData data;
  data.proposed_actions = origin.proposals;
  data.actions = std::vector<notifications::NotificationAction>{{"agent", "Show the assistant"}};
  (void)notifications::show_notification(
      app,
      notifications::new_notification_card(notifications::NotificationKind::AgentProposal,
                                           std::move(data)),
      false);
}

} // namespace

bool meeting_being_recorded(AppHandle& app) {
  auto state = app.state();
  const bool session =
      state && state->session && session::session_active_or_starting(*state->session);
  return session || engine::import_in_progress(app);
}

void finish_write_up(AppHandle& app, TurnCore& core, const WriteUpOrigin& origin,
                     const AgentTurn& turn) {
  if (turn.status != TurnStatus::Answered) {
    core.events->turn(app, turn);
    return;
  }
  AgentTurn shown;
  bool kept = false;
  {
    NextStepsStore& store = core.next_steps;
    std::lock_guard lock(store.mutex);
    // With the store at generation 3, an origin of 2 is out of date, while an equal 3 passes and
    // is kept.
    if (origin.generation < store.generation) {
      // A newer meeting's write-up was kept meanwhile: this one's steps are gone.
      shown = turn;
      shown.status = TurnStatus::Silent;
      // The "another meeting" text fits only a reply that had steps, so it is chosen before they
      // are erased.
      shown.body =
          std::string(shown.next_steps.empty() ? kNothingToFollowUp : kStartedAnotherMeeting);
      shown.next_steps.clear();
    } else {
      store.generation = origin.generation;
      shown = shown_write_up(turn, kNothingToFollowUp);
      kept = true;
      if (!turn.next_steps.empty()) {
        // Settling the same turn again replaces its entry, which moves to the newest place instead
        // of appearing twice.
        std::erase_if(store.kept, [&](const KeptWriteUp& one) { return one.turn.id == turn.id; });
        store.kept.push_back({turn, origin.profile, origin.meeting_id, origin.generation});
        while (store.kept.size() > NextStepsStore::kKept)
          store.kept.pop_front();
      }
    }
  }
  core.events->turn(app, shown);
  if (kept) show_card(app, origin, turn);
}

} // namespace vorma::app::agent_window
