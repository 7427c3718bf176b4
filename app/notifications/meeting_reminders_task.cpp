/*
 * Repeats one reminder pass for as long as the program runs. A pass takes the settings, reads the
 * upcoming meetings, drops remembered keys that no longer match, lets the assistant plan its hold
 * and then raises the cards that are due. Its inputs and effects all go through the sources, which
 * are bound here to the running application. The set of shown keys is carried from pass to pass,
 * and a pass that ends early leaves it as it was.
 */
#include "app/notifications/meeting_reminders_task.h"

#include <exception>
#include <optional>
#include <utility>

#include "app/agent_window/upcoming_hold.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/library_commands.h"
#include "app/meetings/meeting_reads.h"
#include "app/notifications/notification_service.h"
#include "app/recording/shared_mic_users.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {

namespace {

using meetings::Meeting;

// The read, with a throwing one told apart from an error it returned.
struct ReadOutcome {
  // When this is set, `rows` still has its default, an empty list that looks like a successful
  // read.
  std::optional<std::string> crashed;
  Result<std::vector<Meeting>> rows = std::vector<Meeting>{};
};

ReadOutcome read_guarded(const ReminderSources& sources) {
  ReadOutcome outcome;
  try {
    outcome.rows = sources.upcoming();
  } catch (const std::exception& e) {
    outcome.crashed = e.what();
  } catch (...) {
    outcome.crashed = "unknown exception";
  }
  return outcome;
}

// Tick, sleep, tick: each pass schedules the next when it is done, so one
// pass runs at a time. A pass runs on the blocking pool because it reads the
// library; the sleep is a timer and holds no thread.
struct SchedulerLoop : std::enable_shared_from_this<SchedulerLoop> {
  // A plain reference, captured by the sources as well, so the handle must outlive every queued
  // pass and timer.
  AppHandle& app;
  MeetingStartingScheduler scheduler;

  SchedulerLoop(AppHandle& a, ReminderSources sources) : app(a), scheduler(std::move(sources)) {}

  // Catches whatever a pass throws so that `run_after` below is still reached; otherwise the chain
  // would end and no later meeting would get a card. After a throw, `sleep` keeps the 15-second
  // default.
  void run_pass() {
    std::chrono::milliseconds sleep = kReminderPassInterval;
    try {
      sleep = scheduler.pass();
    } catch (const std::exception& e) {
      log::warn(kReminderLogTarget, "Meeting-starting scheduler: task panicked: {}", e.what());
    } catch (...) {
      log::warn(kReminderLogTarget, "Meeting-starting scheduler: task panicked: unknown exception");
    }
    // The captured shared pointers are what keeps the loop alive between passes, as the starter
    // holds none after it returns.
    app.runtime().run_after(sleep, [self = shared_from_this()] {
      self->app.runtime().spawn_blocking([self] { self->run_pass(); });
    });
  }
};

} // namespace

std::chrono::milliseconds MeetingStartingScheduler::pass() {
  // Held for the whole pass, so the switches, the display filter and the planner work from one
  // snapshot.
  const auto settings = sources_.settings();
  if (!settings) return kReminderPassInterval;
  const ReminderSwitches switches = reminder_switches(*settings);
  if (!switches.cards && !switches.hold) {
    // Nothing reads the library; a hold still in progress ends.
    sources_.hold_ear(sources_.release_hold().phase);
    return kReminderPassInterval;
  }

  ReadOutcome read = read_guarded(sources_);
  // Tested before `rows`: going on with the empty default would prune every shown key, and
  // meetings could get a second card.
  if (read.crashed) {
    log::warn(kReminderLogTarget, "Meeting-starting scheduler: task panicked: {}", *read.crashed);
    return kReminderPassInterval;
  }
  if (!read.rows) {
    log::warn(kReminderLogTarget, "Meeting-starting scheduler: DB error: {}",
              read.rows.error().message);
    return kReminderPassInterval;
  }
  const std::vector<Meeting>& rows = *read.rows;
  // Taken once, after the read, so that the planner, the due window and the minutes on the cards
  // share one instant however long the read took.
  const double now = sources_.now();

  // Prunes against all rows, not the displayed ones: a meeting that the filter hides for a while
  // keeps its key and gets no second card when it is back.
  prune_shown(shown_, rows);
  const std::vector<Meeting> visible =
      meetings::filter_candidates_by_platform(rows, settings->calendar.visibility);

  const agent_window::CountdownOutcome planned = sources_.plan_hold(*settings, rows, visible, now);
  sources_.hold_ear(planned.phase);

  if (switches.cards) {
    const std::set<std::string> offered = sources_.offered_by_call_cards();
    const auto due = due_reminders(visible, now, switches.lead_secs, shown_, offered);
    if (!due.empty()) {
      // Asked once per pass, so all its cards agree on whether a recording is live.
      const bool live = sources_.recording_live();
      for (const Meeting& meeting : due) {
        auto card = new_notification_card(NotificationKind::MeetingStarting,
                                          meeting_starting_data(meeting, now, live));
        // A suppressed card stays due and is tried again at the next pass.
        if (sources_.raise(std::move(card), live)) shown_.insert(reminder_key(meeting));
      }
    }
  }
  return reminder_sleep(planned.next);
}

ReminderSources app_reminder_sources(AppHandle& app) {
  ReminderSources sources;
  // Looks the state up on each call, so the scheduler may start before the state is registered;
  // until then the passes just wait.
  sources.settings = [&app]() -> std::shared_ptr<const settings::Settings> {
    const auto state = app.state();
    if (!state || !state->settings) return nullptr;
    return state->settings->snapshot();
  };
  sources.upcoming = [&app]() -> Result<std::vector<Meeting>> {
    const auto state = app.state();
    if (!state || !state->db) return fail("The library database is not open");
    return meetings::fetch_upcoming_meetings(*state->db, std::nullopt);
  };
  sources.now = [] { return now_seconds(); };
  sources.offered_by_call_cards = [&app] {
    std::set<std::string> ids;
    for (const auto& [apps, meeting_id] : recording::shared_mic_users(app)->prompts())
      ids.insert(meeting_id);
    return ids;
  };
  sources.recording_live = [&app] {
    const auto state = app.state();
    // A missing state or session registry counts as no live recording.
    return state && state->session && session::active_meeting_id(*state->session).has_value();
  };
  sources.plan_hold = [&app](const settings::Settings& settings, std::span<const Meeting> upcoming,
                             std::span<const Meeting> visible, double now) {
    return agent_window::plan_upcoming_hold(app, settings, upcoming, visible, now);
  };
  sources.release_hold = [&app] { return agent_window::release_upcoming_hold(app); };
  sources.hold_ear = [&app](agent_window::WindowPhase change) {
    agent_window::hold_ear_for_upcoming(change, app);
  };
  sources.raise = [&app](NotificationCard card, bool meeting_active) {
    return show_notification(app, std::move(card), meeting_active);
  };
  return sources;
}

void start_meeting_starting_scheduler(AppHandle& app) {
  auto loop = std::make_shared<SchedulerLoop>(app, app_reminder_sources(app));
  // The first pass goes to the pool too, so the library read does not hold up the caller.
  app.runtime().spawn_blocking([loop] { loop->run_pass(); });
  log::info(kReminderLogTarget, "Meeting-starting scheduler spawned");
}

} // namespace vorma::app::notifications
