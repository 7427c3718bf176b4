/*
 * Applies an edit of the call apps to what is already running, using the last snapshot and not a
 * new reading. The process ids are classified again and published, then the links of the starting,
 * live and parked recordings are filtered under one hold of the session lock. That filtering
 * compares the apps before and after the edit, so the old set is saved before `state.current` is
 * replaced. What has to happen outside the lock, sending the outlook and cancelling the grace, is
 * carried out in an `Edited`.
 */
#include "app/recording/mic_reclassify.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/recording/monitor_actions.h"
#include "app/recording/outlook.h"
#include "app/recording/recent_unknown_apps.h"
#include "app/recording/shared_mic_users.h"
#include "app/session/session.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {

namespace {

using session::app_bit;
using session::CallLinkApp;
using session::CallLinkNone;
using session::CallLinkWaiting;

constexpr std::string_view kTarget = "vorma_app::mic_monitor::event_loop";

double wall_now_ms(const MonitorState& state) {
  if (state.wall_ms) return state.wall_ms();
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

// Saturates where a plain cast would wrap: 4294967296 becomes 4294967295 and not 0.
std::uint32_t clipped(std::uint64_t count) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// The kept process the user assigned from the recording's header, when it is
// now a call app; taken once it resolved, so a later edit cannot relink.
std::optional<AppIndex> take_reclassified_app(session::SessionState& session,
                                              const CallAppCatalogue& apps) {
  if (!session.reclassify_app) return std::nullopt;
  if (!session::is_tracking_generation(session, session.reclassify_generation)) {
    session.reclassify_app.reset(); // meant for a recording that is gone
    return std::nullopt;
  }
  const AppClass kind = classify_app_process(apps, *session.reclassify_app);
  const auto* call_app = std::get_if<AppCallApp>(&kind);
  // Still no call app: the pick is kept, so a later edit can resolve it.
  if (call_app == nullptr) return std::nullopt;
  session.reclassify_app.reset();
  return call_app->index;
}

// The outcome of an edit, acted on once the session lock is released.
struct Edited {
  bool unlinked = false;
  std::optional<RecordingOutlook> outlook;
};

Edited apply_edit_to_session(session::SessionRegistry& registry, const CallAppCatalogue& apps,
                             CallDetectionHooks& hooks, AppSet before, const MicUsers& next,
                             const UnknownAppsState& unknown) {
  const AppSet valid = enabled_app_mask(apps);
  const AppSet after = next.apps;
  Edited edited;
  auto session = registry.lock_session();
  const auto kept = take_reclassified_app(*session, apps);

  if (session->start_provenance) {
    auto& provenance = *session->start_provenance;
    provenance.link = filter_link_apps(provenance.link, valid, before, after);
    provenance.other_call_apps &= valid;
  }

  if (session->meeting_id) {
    // Taken before any change, to tell below whether the edit altered what the outlook shows.
    const auto previous = outlook_view(*session);
    auto& call = session->call;
    const bool had_link = !std::holds_alternative<CallLinkNone>(call.link);
    call.on_mic = next.order;
    // The header's unknown count follows the reclassification too.
    call.unknown_apps = unknown.count;
    call.unknown_apps_since = unknown.since;
    // A recording that is being stopped automatically keeps its link frozen; the microphone facts
    // above are updated all the same.
    if (!call.auto_stopping) {
      call.link = filter_link_apps(call.link, valid, before, after);
      call.other_call_apps &= valid;
      // Comes after the filtering, so a link to an app that survived the edit wins over the user's
      // pick. The picked app must also be on the microphone now.
      if (kept && (after & app_bit(*kept)) != 0 && !std::holds_alternative<CallLinkApp>(call.link))
        set_link_choice(call, /*link_to_app=*/true, *kept, now_seconds());
    }
    hooks.update_app_order(call, apps);
    // A waiting link that ran out of candidates counts as unlinked too; a link just replaced by
    // the user's pick does not.
    edited.unlinked = had_link && std::holds_alternative<CallLinkNone>(call.link);
    // The revision goes up only when an outlook is built, so an edit without visible effect uses
    // no number.
    if (auto view = outlook_view(*session); view && outlook_view_changed(previous, *view))
      edited.outlook = build_outlook(apps, *view, ++session->outlook_revision);
  }

  // Session lock before the pending lock.
  (void)registry.pending().update_pending_recording([&](session::PendingRecording& parked) {
    parked.provenance.link = filter_link_apps(parked.provenance.link, valid, before, after);
    parked.provenance.other_call_apps &= valid;
    return false; // stays parked
  });
  return edited;
}

} // namespace

session::CallLink filter_link_apps(const session::CallLink& link, AppSet valid, AppSet before,
                                   AppSet after) {
  if (const auto* waiting = std::get_if<CallLinkWaiting>(&link)) {
    CallLinkWaiting filtered = *waiting;
    // Candidates 0b011 with valid 0b101 leave 0b001.
    filtered.candidates &= valid;
    if (filtered.candidates == 0) return CallLinkNone{};
    // Apps that are present now but were not before: before 0b01 and after 0b11 exclude 0b10.
    // Earlier exclusions stay.
    filtered.excluded |= after & ~before;
    return filtered;
  }
  if (const auto* linked = std::get_if<CallLinkApp>(&link)) {
    const AppSet bit = app_bit(linked->linked_app);
    // An app that had left before the edit has its `before` bit clear, so its link stands; its
    // absence is not the edit's doing.
    const bool left_with_edit = (before & bit) != 0 && (after & bit) == 0;
    if ((valid & bit) == 0 || left_with_edit) return CallLinkNone{};
  }
  return link;
}

void reclassify_mic_users(MonitorState& state) {
  AppHandle& app = state.app;
  const auto apps = known_apps_snapshot(app);
  const AppSet before = state.current.apps;
  // The old order goes in as the starting point, and is read before the assignment replaces it.
  state.current = order_mic_users(state.current.order,
                                  classify_mic_users(*apps, state.last_snapshot.processes), *apps);
  const MicUsers& next = state.current;
  publish_mic_users(app, next, state.last_snapshot.endpoints);
  update_recent_unknown_apps(app, next, wall_now_ms(state));

  Edited edited;
  // Without a session registry the users are still published and `edited` stays empty, so nothing
  // is sent or cancelled below.
  if (auto app_state = app.state(); app_state && app_state->session) {
    auto& hooks = call_detection_hooks(app);
    const auto unknown = unknown_apps_state(next.unknown_count, hooks.unknown_app_sightings());
    edited = apply_edit_to_session(*app_state->session, *apps, hooks, before, next, unknown);
  }
  if (edited.outlook) emit_outlook(app, std::move(*edited.outlook));

  log::info(kTarget, "Mic monitor: reclassified unknown={} unlinked={}",
            clipped(next.unknown_count), edited.unlinked ? "yes" : "no");
  if (edited.unlinked && state.grace) cancel_grace(state, "edited");
}

} // namespace vorma::app::recording
