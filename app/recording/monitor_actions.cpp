/*
 * Turns a change in the set of call apps on the microphone into a list of actions and carries them
 * out in order. Planning only compares sets and the link report; running the plan touches the
 * session, the database, the engine and the grace timer in MonitorState. Apps that arrive while a
 * recording is live, starting or parked are stored beside its link, and those still present are
 * decided again once that recording stops or its parked start is dropped. A grace is armed when
 * the linked app leaves, may be held once, and ends in a cancel or an attempted stop. Generations
 * tie timers, nudges and stops to one recording.
 */
#include "app/recording/monitor_actions.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "app/database/pool.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/persistence/begin.h"
#include "app/engine/persistence/manual_start.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/persistence/start_identity.h"
#include "app/engine/persistence/start_types.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/recording/call_prompt_candidates.h"
#include "app/recording/shared_mic_users.h"
#include "app/recording/signals.h"
#include "app/recording/startup_probe.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {

namespace {

constexpr std::string_view kEventLoop = "vorma_app::mic_monitor::event_loop";
constexpr std::string_view kActions = "vorma_app::mic_monitor::actions";
constexpr std::string_view kAutoStop = "vorma_app::mic_monitor::auto_stop";
constexpr std::string_view kPrompt = "vorma_app::mic_monitor::prompt";
constexpr std::string_view kSession = "vorma_app::recording::session";
constexpr std::string_view kResolve = "vorma_app::engine::persistence::resolve";

// A user's own start this recent keeps the monitor from starting another.
constexpr auto kManualIntentQuiet = std::chrono::seconds(15);
// A grace that is held waits at least this long for the app to return.
constexpr auto kMinimumHold = std::chrono::seconds(10);

using session::app_bit;

// The apps a link stands for: none, the waiting candidates, or the linked app.
AppSet link_apps(const CallLink& link) {
  if (const auto* waiting = std::get_if<session::CallLinkWaiting>(&link))
    return waiting->candidates;
  if (const auto* linked = std::get_if<session::CallLinkApp>(&link))
    return app_bit(linked->linked_app);
  return 0;
}

// A session link as logs write it: "none", "waiting(zoom,teams)", the linked
// app's key while it is on the microphone, "left(zoom)" once it is not.
std::string session_link_text(const CallAppCatalogue& apps, const CallLink& link) {
  if (const auto* waiting = std::get_if<session::CallLinkWaiting>(&link))
    return "waiting(" + app_set_text(apps, waiting->candidates) + ")";
  if (const auto* linked = std::get_if<session::CallLinkApp>(&link)) {
    const std::string key = call_app_key(apps, linked->linked_app);
    return linked->app_on_mic ? key : "left(" + key + ")";
  }
  return "none";
}

// Whether a parked start's call is over given the apps on the microphone now.
bool pending_link_gone(const CallLink& link, AppSet apps) {
  // A waiting link names candidates but no app whose presence could keep the start, so it counts
  // as gone whatever is still on the microphone.
  if (std::holds_alternative<session::CallLinkWaiting>(link)) return true;
  if (const auto* linked = std::get_if<session::CallLinkApp>(&link))
    return (apps & app_bit(linked->linked_app)) == 0;
  // Without a link the start is kept until the last call app has left.
  return apps == 0;
}

// arm_grace turns this on; cancel_grace and the final expiry turn it off. Code that clears the
// timer in another way must lift it too, or the engine stays in its grace state.
void set_grace_mute(AppHandle& app, bool on) {
  if (auto engine = app.managed<engine::SpeechEngine>()) engine->set_grace(on);
}

// Whether the grace of `generation` should wait longer for its app: only
// while that recording is live and its call has barely begun.
bool grace_hold_wanted(AppHandle& app, std::uint64_t generation) {
  auto state = app.state();
  if (!state || !state->session) return false;
  auto session = state->session->lock_session();
  // The generation ties the timer to one recording: a timer armed for generation 7 gets no hold
  // from a recording that has since gone live as 8.
  if (!session->meeting_id || session->generation != generation) return false;
  return hold_rule(*session);
}

// A failed reap is logged and goes no further, so the caller still announces that the parked start
// is cleared.
void log_reap_failure(database::DbPool& db, const std::string& meeting_id) {
  if (auto reaped = meetings::reap_starting_meeting(db, meeting_id); !reaped)
    log::warn(kEventLoop, "{}", reaped.error().message);
}

// A parked automatic start whose call left the microphone is dropped; the
// apps it held that are still on the microphone are decided afresh.
void drop_gone_parked_start(MonitorState& state, const MicUsers& next) {
  auto app_state = state.app.state();
  if (!app_state || !app_state->session || !app_state->db) return;
  AppSet successors = 0;
  // Returning true takes the parked start out and hands it back; returning false leaves it parked.
  // Test and removal share one callback, so the successors belong to the very start that is
  // dropped.
  auto taken = app_state->session->pending().update_pending_recording(
      [&](session::PendingRecording& parked) {
        // A start the user asked for does not depend on a call and stays parked.
        if (parked.provenance.kind != session::kProvenanceCallDetection) return false;
        if (!pending_link_gone(parked.provenance.link, next.apps)) return false;
        // Held apps that have left meanwhile are masked out: with teams and slack held and only
        // teams still present, teams alone is decided again.
        successors = parked.provenance.other_call_apps & next.apps;
        return true;
      });
  if (!taken) return;
  const std::string meeting_id = session::pending_start_meeting_id(taken->start);
  log::info(kEventLoop, "Mic monitor: parked auto-start dropped meeting={} link=gone successors={}",
            meeting_id, app_set_text(*known_apps_snapshot(state.app), successors));
  log_reap_failure(*app_state->db, meeting_id);
  engine::emit_pending_cleared(state.app, *app_state->db, meeting_id);
  // This has to follow the removal above: with the start still parked, stood_down would turn the
  // successors away as start-pending.
  if (successors != 0) mic_monitor_action(state, successors, next);
}

// Arrivals while a recording is live, starting or parked wait on it as its
// held arrivals; otherwise they are decided now.
void hold_or_decide_arrivals(MonitorState& state, AppSet arrivals, const MicUsers& users) {
  auto app_state = state.app.state();
  if (!app_state || !app_state->session) return;
  // The verdict leaves the block as a flag so that the session lock is released before
  // mic_monitor_action runs, since an automatic start locks the session itself.
  bool decide_now = false;
  {
    auto session = app_state->session->lock_session();
    const bool importing =
        session->starting_slot && session->starting_slot->source == "imported";
    if (session->meeting_id) {
      // The link's own apps are left out, so a recording never holds the app it already stands for
      // as its successor. With a link to zoom, arrivals of zoom and teams hold only teams.
      session->call.other_call_apps |= arrivals & ~link_apps(session->call.link);
    } else if (session->starting_slot && !importing) {
      if (auto& provenance = session->start_provenance)
        provenance->other_call_apps |= arrivals & ~link_apps(provenance->link);
    } else if (!importing) {
      bool held = false;
      (void)app_state->session->pending().update_pending_recording(
          [&](session::PendingRecording& parked) {
            if (parked.provenance.kind != session::kProvenanceCallDetection) return false;
            parked.provenance.other_call_apps |= arrivals & ~link_apps(parked.provenance.link);
            held = true;
            // False keeps the start parked although its held apps were changed; the answer for the
            // caller travels in `held` instead.
            return false;
          });
      // A user's own parked start holds nothing, so its arrivals also go on to be decided;
      // stood_down then refuses them while that start is pending.
      decide_now = !held;
    }
  }
  if (decide_now) {
    mic_monitor_action(state, arrivals, users);
    return;
  }
  log::info(kEventLoop, "Mic monitor: stood down arrivals={} held=yes",
            app_set_text(*known_apps_snapshot(state.app), arrivals));
}

void arm_grace(MonitorState& state, const MonitorAction& action,
               const std::optional<TrackingReport>& link) {
  const auto grace = std::chrono::seconds(auto_stop_grace_seconds(state.app));
  const std::string link_text =
      link ? session_link_text(*known_apps_snapshot(state.app), link->link) : "none";
  log::info(kAutoStop, "Mic monitor: arming auto-stop meeting={} generation={} link={} grace={}s",
            action.meeting_id, action.generation, link_text, grace.count());
  set_grace_mute(state.app, true);
  // One reading of the clock serves both the deadline and armed_at, so a later hold is measured
  // from the same instant as the grace.
  const auto now = state.now();
  // The hold lasts the longer of the grace and ten seconds, counted from arming. A grace of 5 s
  // has its deadline at 5 s and may be held until 10 s; a grace of 20 s gives 20 s for both.
  state.grace = GraceTimer{.meeting_id = action.meeting_id,
                           .generation = action.generation,
                           .deadline = now + grace,
                           .armed_at = now,
                           .hold_for = std::max<std::chrono::milliseconds>(grace, kMinimumHold),
                           .held = false};
}

void nudge_unlinked(MonitorState& state, const MonitorAction& action) {
  log::info(kAutoStop, "Mic monitor: mic empty, recording unlinked meeting={}", action.meeting_id);
  if (engine::import_in_progress(state.app)) return;
  auto app_state = state.app.state();
  // The action was planned from a snapshot, so the recording may have ended, been replaced or
  // gained a link since. Meeting, generation and the absent link are checked together under one
  // lock.
  bool current = false;
  if (app_state && app_state->session) {
    auto session = app_state->session->lock_session();
    current = session->meeting_id == action.meeting_id &&
              session->generation == action.generation &&
              std::holds_alternative<session::CallLinkNone>(session->call.link);
  }
  if (!current) {
    log::info(kAutoStop, "Mic monitor: nudge skipped meeting={} unlinked-live=no",
              action.meeting_id);
    return;
  }
  log::info(kAutoStop, "Mic monitor: nudging that {} won't auto-stop", action.meeting_id);
  // The task copies the action's fields because the plan may be gone when it runs, but it refers
  // to the app handle, which must therefore outlive it.
  state.app.runtime().spawn_blocking(
      [&app = state.app, meeting_id = action.meeting_id, generation = action.generation,
       apps = action.apps] { quiet_nudge_task(app, meeting_id, generation, apps); });
}

// The app that stands for `chosen` among the users' entries, and the entry
// naming it (the smallest name of that app's entries).
struct ChosenApp {
  AppIndex app = 0;
  std::string entry_name;
};
std::optional<ChosenApp> choose_app(const CallAppCatalogue& apps, const MicUsers& users,
                                    AppSet chosen) {
  // Only apps that have an entry can be picked, so a set without matching entries yields nothing.
  // Bits of `chosen` with no entry are ignored.
  AppSet present = 0;
  for (const auto& entry : users.entries)
    present |= app_bit(entry.app) & chosen;
  const auto picked = detected_call_app(apps, present);
  if (!picked) return std::nullopt;
  std::optional<std::string> name;
  for (const auto& entry : users.entries)
    if (entry.app == *picked && (!name || entry.name < *name)) name = entry.name;
  // The name is set because the pick is taken from `present`, which was built from these same
  // entries; detected_call_app must keep to the set it is given.
  return ChosenApp{*picked, *name};
}

AppSet apps_with_behaviour(const CallAppCatalogue& apps, AppSet set, Behaviour behaviour) {
  AppSet out = 0;
  // Walks one index per bit, 0 to 63. With zoom (0) on Record and chrome (4) on Ask, a set of both
  // gives bit 0 for Record and bit 4 for Ask.
  for (AppIndex index = 0; index < 64; ++index)
    if ((set & app_bit(index)) != 0 && behaviour_for(apps, index) == behaviour)
      out |= app_bit(index);
  return out;
}

// Recordings are not to be bound to scheduled meetings: a fresh row instead.
engine::MeetingIdentity drop_scheduled_bind(engine::MeetingIdentity identity) {
  if (identity.kind != engine::MeetingIdentity::Kind::Scheduled) return identity;
  log::info(kResolve, "Dropping the bind to scheduled meeting {}, starting a fresh row",
            identity.meeting_id);
  // Kind and id change together: a fresh kind with the old id would still name the scheduled row.
  // The other fields of the identity are kept.
  identity.kind = engine::MeetingIdentity::Kind::Fresh;
  identity.meeting_id = new_uuid_v4();
  return identity;
}

// The new recording's link: to the chosen record app, marked present, with
// the other record apps held; none (and nothing held) without auto-stop.
engine::CallLink link_for_start(const CallAppCatalogue& apps, AppSet record_apps,
                                AppSet mic_users, bool auto_stop_enabled) {
  auto link = engine::CallLink::none(engine::StartOrigin::Passive);
  // Recorded before the early returns, so the users at the start are known even for a recording
  // that gets no link.
  link.mic_users_at_start = mic_users;
  if (!auto_stop_enabled) return link;
  const auto picked = detected_call_app(apps, record_apps);
  if (!picked) return link;
  link.state = engine::CallLink::State::Bound;
  link.app = *picked;
  link.present = true;
  // The picked app is still part of this set; it is not separated from the held apps here.
  link.apps = record_apps;
  return link;
}

// Checks for an opt-out first, then settles which meeting row to record into, and only then takes
// one of three ways to start. Nothing is written or signalled when the checks before that turn the
// start down.
void auto_start(MonitorState& state, AppSet record_apps, const MicUsers& users) {
  AppHandle& app = state.app;
  auto app_state = app.state();
  if (!app_state || !app_state->db || !app_state->settings || !app_state->session) return;
  const auto apps = known_apps_snapshot(app);
  const auto chosen = choose_app(*apps, users, record_apps);
  const std::optional<std::string> display_name =
      chosen ? std::optional(app_label_in_list(*apps, chosen->app)) : std::nullopt;
  log::info(kActions, "Mic monitor: auto-start triggered by {}",
            display_name.value_or("unknown app"));

  const AppSummary summary = describe_detected_apps(users);
  const auto settings = app_state->settings->snapshot();
  const engine::CallLink link =
      link_for_start(*apps, record_apps, users.apps, settings->auto_stop_enabled);

  // The same instant is used for the candidates, the opt-out window and the identity, so a meeting
  // at the edge of a window is judged alike by each.
  const double now = now_seconds();
  auto scheduled = meetings::fetch_promotion_candidates(*app_state->db, now);
  if (!scheduled) {
    log::warn(kSession, "Auto-start skipped: the scheduled-meeting query failed, so an opt-out "
                        "could be live and unseen");
    return;
  }
  if (auto opted_out = opted_out_in_start_window(*scheduled, now)) {
    log::info(kSession, "Auto-start skipped: meeting {} is opted out of auto-record", *opted_out);
    return;
  }
  // Only a scheduled meeting the call could be joined to is bound: a Zoom call
  // is not recorded into a Teams meeting of the same hour.
  engine::IdentityRequest request = call_identity_request(summary);
  request.detected_app = display_name;
  auto identity =
      engine::resolve_identity_auto(*app_state->db, now, request, settings->calendar.visibility);
  // The identity is resolved in full first and only its bind undone, so the row is the one point
  // in which the setting changes the result.
  if (!settings->auto_link_recordings_to_meetings)
    identity = drop_scheduled_bind(std::move(identity));

  bool started = false;
  const auto imports = engine::recording_neighbours_of(app).imports;
  // stood_down lets arrivals through while an import batch is on the meeting, and this is the
  // branch that takes them up, before it is asked whether the models are ready.
  if (imports->import_batch_on_meeting(app)) {
    started = imports->preempt_phone_import(app, identity, link);
  } else if (engine::engine_models_ready(app)) {
    started = engine::begin_if_idle(app, engine::staged_start(identity), link);
    if (started) {
      auto session = app_state->session->lock_session();
      // The lock was not held during the start, so the session may have moved on. The summary is
      // written only if this identity is live or in the starting slot.
      if (session->meeting_id == identity.meeting_id ||
          (session->starting_slot && session->starting_slot->meeting_id == identity.meeting_id))
        session->detected_call = summary.text;
    }
  } else {
    // With the models not ready, the meeting waits as a starting row, which a later departure of
    // its app can drop again.
    started = engine::create_starting_meeting(app, identity, link, /*promote_if_ready=*/true);
  }
  if (started) send_recording_signal(app, display_name, /*offer_decline=*/true);
}

void prompt_for(MonitorState& state, AppSet ask_apps, const MicUsers& users) {
  AppHandle& app = state.app;
  const auto apps = known_apps_snapshot(app);
  const auto chosen = choose_app(*apps, users, ask_apps);
  if (!chosen) return;
  // The claim comes after the choice, so no app is claimed when there is nothing to show. Zero
  // means that the apps were already claimed, which keeps one stay on the microphone from
  // prompting twice.
  const AppSet claimed = shared_mic_users(app)->claim_prompt_apps(ask_apps);
  if (claimed == 0) return;
  AppSummary summary = describe_detected_apps(users);
  log::info(kPrompt, "Mic monitor: prompting for {} (live)", chosen->entry_name);
  raise_call_prompt(app, app_label_in_list(*apps, chosen->app),
                    known_app_label(apps->registry.get(), chosen->app), std::move(summary),
                    claimed);
}

// Why the monitor leaves arrivals alone for now, if it does.
bool stood_down(MonitorState& state) {
  AppHandle& app = state.app;
  auto app_state = app.state();
  if (!app_state || !app_state->session) return true;
  // A busy session stands the monitor down, except during an import batch, for which auto_start
  // has its own way to start.
  if (session::session_active_or_starting(*app_state->session) &&
      !engine::recording_neighbours_of(app).imports->import_batch_on_meeting(app))
    return true;
  if (app_state->session->pending().has_pending_start()) {
    log::debug(kActions, "Mic monitor: stood down reason=start-pending");
    return true;
  }
  if (const auto intent = app_state->recording->start_intent.latest()) {
    const auto now = state.now();
    // An intent stamped later than this look counts as recent as well. The limit itself is outside
    // the quiet time: 10 s ago stands down, 15 s ago does not.
    if (*intent > now || now - *intent < kManualIntentQuiet) {
      log::debug(kActions, "Mic monitor: stood down reason=manual-intent");
      return true;
    }
  }
  return false;
}

} // namespace

MonitorPlan plan_monitor_actions(AppSet previous, AppSet next, bool grace_armed,
                                 const std::optional<TrackingReport>& link) {
  MonitorPlan plan;
  // With zoom and teams before and teams and chrome now, arrivals is chrome and departures is
  // zoom; teams is in neither.
  plan.arrivals = next & ~previous;
  plan.departures = previous & ~next;
  using Kind = MonitorAction::Kind;
  // Departures go first, so arrivals of the same look are decided after a parked start that lost
  // its app has been dropped.
  if (plan.departures != 0) plan.actions.push_back({Kind::Departed, {}, 0, 0});
  // While a grace is armed, another departure does not arm it again, so its deadline cannot be
  // pushed back by an app that flickers.
  if (grace_armed) {
    if (link && link->transition == Transition::Returned)
      plan.actions.push_back({Kind::GraceReturned, {}, 0, 0});
  } else if (link && link->transition == Transition::Departed) {
    plan.actions.push_back({Kind::ArmGrace, link->meeting_id, link->generation, 0});
  }
  // Requiring a non-empty `previous` limits the nudge to the look on which the microphone empties;
  // later looks at a silent microphone add none.
  if (link && next == 0 && previous != 0 &&
      std::holds_alternative<session::CallLinkNone>(link->link)) {
    plan.actions.push_back({Kind::MicEmptyUnlinked, link->meeting_id, link->generation, previous});
    // Leaving early loses nothing: with no apps in `next` there can be no arrivals.
    return plan;
  }
  if (plan.arrivals != 0) plan.actions.push_back({Kind::Arrived, {}, 0, plan.arrivals});
  return plan;
}

void run_monitor_actions(MonitorState& state, const std::vector<MonitorAction>& actions,
                         const MicUsers& next, const std::optional<TrackingReport>& link) {
  for (const auto& action : actions) {
    switch (action.kind) {
    // plan_monitor_actions does not push this kind; a caller adds it when the link changed under
    // an armed grace.
    case MonitorAction::Kind::GraceLinkChanged:
      cancel_grace(state,
                   link ? session_link_text(*known_apps_snapshot(state.app), link->link) : "none");
      break;
    case MonitorAction::Kind::Departed: drop_gone_parked_start(state, next); break;
    case MonitorAction::Kind::GraceReturned: cancel_grace(state, "returned"); break;
    case MonitorAction::Kind::ArmGrace: arm_grace(state, action, link); break;
    case MonitorAction::Kind::MicEmptyUnlinked: nudge_unlinked(state, action); break;
    case MonitorAction::Kind::Arrived: hold_or_decide_arrivals(state, action.apps, next); break;
    }
  }
}

void check_hold_ended(MonitorState& state) {
  if (!state.grace || !state.grace->held) return;
  if (grace_hold_wanted(state.app, state.grace->generation)) return;
  log::info(kAutoStop, "Mic monitor: hold ended meeting={} generation={}", state.grace->meeting_id,
            state.grace->generation);
  // The stop is not made here. Moving the deadline to now lets expire_grace do it, and since the
  // grace is already marked held it cannot be held a second time.
  state.grace->deadline = state.now();
}

void expire_grace(MonitorState& state) {
  if (!state.grace) return;
  AppHandle& app = state.app;
  // The first expiry may turn into a hold, and `held` makes sure that this happens at most once
  // per grace.
  if (!state.grace->held && grace_hold_wanted(app, state.grace->generation)) {
    auto& grace = *state.grace;
    log::info(kAutoStop, "Mic monitor: holding auto-stop meeting={} generation={} hold={}s",
              grace.meeting_id, grace.generation,
              std::chrono::duration_cast<std::chrono::seconds>(grace.hold_for).count());
    grace.held = true;
    // Counted from arming, not from now: a 5 s grace is held until 10 s after arming, not 15 s.
    // For a 20 s grace the new deadline has already come.
    grace.deadline = grace.armed_at + grace.hold_for;
    return;
  }
  // The timer is cleared before the stop, so whatever the stop sets off finds no grace armed; the
  // local copy keeps the values needed below.
  const GraceTimer grace = std::move(*state.grace);
  state.grace.reset();

  AppSet successors = 0;
  // A lambda, so that its early returns still lead to the lines after it, which lift the mute
  // whatever the outcome.
  auto try_stop = [&] {
    if (engine::import_in_progress(app)) {
      log::info(kAutoStop, "Mic monitor: grace period expired but an import is active; not stopping");
      return;
    }
    auto app_state = app.state();
    std::string_view refused = "session-gone";
    if (app_state && app_state->session) {
      auto session = app_state->session->lock_session();
      if (session->meeting_id && session->generation == grace.generation) {
        const auto* linked = std::get_if<session::CallLinkApp>(&session->call.link);
        // Refuses when a stop is already claimed, when the recording is no longer linked to an
        // app, or when that app is back on the microphone.
        if (session->call.auto_stopping || !linked || linked->app_on_mic) {
          refused = "link-not-left";
        } else {
          refused = {};
          // Claimed under the same lock as the checks, so two stops cannot both pass them. The
          // successors are read here too, while the call's held apps are still in the session.
          session->call.auto_stopping = true;
          successors = session->call.other_call_apps & state.current.apps;
        }
      }
    }
    if (!refused.empty()) {
      log::info(kAutoStop, "Mic monitor: grace expired, not stopping meeting={} reason={}",
                grace.meeting_id, refused);
      return;
    }
    log::info(kAutoStop, "Mic monitor: grace period expired, auto-stopping meeting={} successor={}",
              grace.meeting_id, app_set_text(*known_apps_snapshot(app), successors));
    const auto engine = app.managed<engine::SpeechEngine>();
    // Waits for the stop to finish before the session is looked at again. The lock is already
    // released, and the generation keeps the stop from reaching a newer recording. Without an
    // engine the task does nothing and the claim is released below.
    const Status stopped = run_blocking(app, [engine, generation = grace.generation]() -> Status {
      if (engine) engine->stop_session(generation, engine::StopReason::CallEnded);
      return {};
    });
    if (!stopped) log::error(kAutoStop, "maybe_auto_stop: join error: {}", stopped.error().message);
    // A stop that did not end the recording (the engine dropped it or refused
    // it) must not leave the link frozen for the rest of the recording.
    if (app_state && app_state->session) {
      auto session = app_state->session->lock_session();
      if (session->meeting_id && session->generation == grace.generation &&
          session->call.auto_stopping) {
        session->call.auto_stopping = false;
        log::warn(kAutoStop, "Mic monitor: auto-stop did not end meeting={} generation={}",
                  grace.meeting_id, grace.generation);
      }
    }
  };
  try_stop();
  set_grace_mute(app, false);
  // Filled only when a stop was attempted. If the recording is live all the same, stood_down turns
  // the successors away.
  if (successors != 0) mic_monitor_action(state, successors, state.current);
}

void cancel_grace(MonitorState& state, const std::string& link) {
  if (!state.grace) return;
  log::info(kAutoStop, "Mic monitor: grace cancelled link={}", link);
  state.grace.reset();
  set_grace_mute(state.app, false);
}

void mic_monitor_action(MonitorState& state, AppSet arrivals, const MicUsers& users) {
  if (stood_down(state)) return;
  const auto apps = known_apps_snapshot(state.app);
  // Record apps go first and end the decision: zoom on Record with chrome on Ask starts a
  // recording and shows no prompt. Apps with any other behaviour lead to nothing.
  if (const AppSet record = apps_with_behaviour(*apps, arrivals, Behaviour::Record); record != 0) {
    auto_start(state, record, users);
    return;
  }
  if (const AppSet ask = apps_with_behaviour(*apps, arrivals, Behaviour::Ask); ask != 0)
    prompt_for(state, ask, users);
}

} // namespace vorma::app::recording
