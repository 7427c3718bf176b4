#include "app/llm/yield_gate_task.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <string>

#include "app/boot/local_model_wiring.h"
#include "app/engine/persistence/prompt_candidates.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/yield_model.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/post_meeting_queue.h"
#include "app/session/capture_live.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::llm {
namespace {

constexpr std::string_view kTarget = "vorma_app::llm::yield_gate_task";

constexpr double kAfterCallHold = 10;    // seconds after a recording ends
constexpr double kMeetingLead = 60;      // a scheduled start this close holds the gate
constexpr double kMeetingTail = 120;     // ... until this long after it
constexpr std::chrono::milliseconds kLiveRecheck{2000};

bool capture_live(const AppState& state, std::optional<std::string_view> except_meeting) {
  return state.session && session::capture_is_live(*state.session, except_meeting);
}

bool holds_gate(const UpcomingStart& upcoming, double now) {
  return !upcoming.skip_auto_record && upcoming.start - now <= kMeetingLead &&
         now < upcoming.start + kMeetingTail;
}

bool any_held(SummarizationState& state) {
  auto slot = state.lock_slot();
  return !slot->held.empty();
}

std::vector<std::string> held_copy(SummarizationState& state) {
  auto slot = state.lock_slot();
  return {slot->held.begin(), slot->held.end()};
}

std::chrono::milliseconds wait_until_hold_ends(double hold_until, double now) {
  const double seconds = std::max(hold_until - now, 0.0);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
}

// A yield_model that throws must not end the loop.
void stop_model_for_capture(AppHandle& app) {
  try {
    yield_model(app, /*force=*/false);
  } catch (const std::exception& e) {
    log::warn(kTarget, "yield gate: stopping the built-in model failed: {}", e.what());
  }
}

// Owns the loop's thread; stopping sets the flag, wakes the loop and joins it.
class YieldGateThread {
public:
  explicit YieldGateThread(std::shared_ptr<SummarizationState> state) : state_(std::move(state)) {}
  ~YieldGateThread() { stop(); }

  const std::atomic<bool>& stop_flag() const { return stop_; }

  void adopt(NamedThread thread) {
    std::lock_guard hold(mutex_);
    thread_ = std::move(thread);
  }

  void stop() {
    stop_ = true;
    if (state_) state_->wake_gate();
    NamedThread thread;
    {
      std::lock_guard hold(mutex_);
      thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
  }

private:
  std::atomic<bool> stop_{false};
  std::shared_ptr<SummarizationState> state_;
  std::mutex mutex_;
  NamedThread thread_;
};

} // namespace

std::optional<WaitReason> wait_reason_of(const GateVerdict& verdict) {
  switch (verdict.kind) {
  case GateVerdict::Kind::Open: return std::nullopt;
  case GateVerdict::Kind::OnCall: return WaitReason::OnCall;
  case GateVerdict::Kind::HoldUntil:
    return verdict.after_call ? WaitReason::AfterCall : WaitReason::MeetingSoon;
  }
  return std::nullopt;
}

GateVerdict decide_yield_gate(bool live, std::optional<double> call_ended,
                              std::span<const UpcomingStart> upcoming, double now) {
  if (live) return GateVerdict{.kind = GateVerdict::Kind::OnCall};
  if (call_ended && now < *call_ended + kAfterCallHold) {
    GateVerdict verdict{.kind = GateVerdict::Kind::HoldUntil,
                        .after_call = true,
                        .hold_until = *call_ended + kAfterCallHold};
    for (const UpcomingStart& meeting : upcoming) {
      if (!holds_gate(meeting, now)) continue;
      const double end = meeting.start + kMeetingTail;
      if (end >= verdict.hold_until) verdict.after_call = false;
      verdict.hold_until = std::max(verdict.hold_until, end);
    }
    return verdict;
  }
  std::optional<double> hold_until;
  for (const UpcomingStart& meeting : upcoming) {
    if (!holds_gate(meeting, now)) continue;
    hold_until = std::max(hold_until.value_or(meeting.start + kMeetingTail),
                          meeting.start + kMeetingTail);
  }
  if (hold_until) return GateVerdict{.kind = GateVerdict::Kind::HoldUntil, .hold_until = *hold_until};
  return GateVerdict{};
}

std::vector<UpcomingStart> read_upcoming_starts(AppHandle& app, double now) {
  const auto state = app.state();
  if (!state || !state->db) return {};
  auto rows = meetings::fetch_upcoming_meetings(*state->db, kMeetingLead, now);
  if (!rows) {
    log::warn(kTarget, "yield gate: upcoming read failed, holding for none: {}",
              rows.error().message);
    return {};
  }
  const settings::CalendarVisibilitySettings visibility =
      state->settings ? state->settings->snapshot()->calendar.visibility
                      : settings::CalendarVisibilitySettings{};
  std::vector<UpcomingStart> starts;
  for (const meetings::Meeting& meeting :
       engine::filter_candidates_by_platform(std::move(*rows), visibility))
    starts.push_back({.start = meeting.started_at, .skip_auto_record = meeting.skip_auto_record});
  return starts;
}

GateVerdict check_yield_gate(std::optional<double> call_ended, AppHandle& app,
                             std::optional<std::string_view> except_meeting) {
  return check_yield_gate(call_ended, app, except_meeting, now_seconds());
}

GateVerdict check_yield_gate(std::optional<double> call_ended, AppHandle& app,
                             std::optional<std::string_view> except_meeting, double now) {
  const auto state = app.state();
  // A live capture decides alone: no read.
  if (state && capture_live(*state, except_meeting)) return decide_yield_gate(true, {}, {}, now);
  const std::vector<UpcomingStart> upcoming = read_upcoming_starts(app, now);
  return decide_yield_gate(false, call_ended, upcoming, now);
}

void mark_local_model_run(SummarizationState& state, std::uint64_t run_token) {
  auto slot = state.lock_slot();
  if (slot->running && slot->running->run_token == run_token) slot->running->local_model_mark = true;
}

void yield_summary_run(SummarizationState& state, AppHandle& app, std::string_view meeting_id,
                       std::uint64_t run_token, WaitReason reason) {
  log::info(kTarget, "Summary for {} waits until no call is live or due ({})", meeting_id,
            wait_reason_name(reason));
  bool taken = false;
  std::optional<StartRequest> next;
  {
    auto slot = state.lock_slot();
    if (slot->running && slot->running->run_token == run_token) {
      slot->running.reset();
      hold_meeting(*slot, meeting_id, /*at_front=*/false);
      next = pop_queued(state, slot);
      taken = true;
    }
  }
  if (taken) {
    // The loop announces every held meeting again on its next hold.
    state.exchange_announced_reason(kNoWaitReason);
    emit_summary_queued(app, meeting_id, reason);
    if (next) try_start_next(app, std::move(*next));
  }
  state.wake_gate();
}

void release_held_meetings(SummarizationState& state, AppHandle& app) {
  std::optional<StartRequest> start;
  std::vector<std::string> behind;
  {
    auto slot = state.lock_slot();
    std::deque<std::string> held;
    held.swap(slot->held);
    for (std::string& meeting_id : held) {
      // Queued, deferred or started meanwhile: it needs no second entry.
      if (is_summary_known(*slot, meeting_id)) continue;
      if (!slot->running) {
        slot->running = state.new_run_record(meeting_id, false, SummaryTrigger::Queued);
        start = StartRequest{meeting_id, AutoRequest{}, slot->running->run_token};
      } else {
        slot->queue.push_back(SummaryQueueItem{meeting_id, AutoRequest{}});
        behind.push_back(std::move(meeting_id));
      }
    }
  }
  log::info(kTarget, "Re-queueing waiting summaries: {} now, {} behind", start ? 1 : 0,
            behind.size());
  for (const std::string& meeting_id : behind)
    emit_summary_queued(app, meeting_id, WaitReason::Summary);
  if (start) try_start_next(app, std::move(*start));
}

void refresh_queued_summary_plan(SummarizationState& state, AppHandle& app) {
  if (any_held(state)) release_held_meetings(state, app);
  state.wake_gate();
}

void requeue_waiting_at_launch(AppHandle& app, SummarizationState& state) {
  const auto app_state = app.state();
  if (!app_state || !app_state->db) return;
  std::optional<Result<std::vector<std::string>>> waiting;
  try {
    waiting.emplace(meetings::read_waiting_meetings(*app_state->db));
  } catch (const std::exception& e) {
    log::warn(kTarget, "Launch re-queue: read task failed: {}", e.what());
    return;
  }
  if (!*waiting) {
    log::warn(kTarget, "Launch re-queue: waiting rows unreadable: {}", waiting->error().message);
    return;
  }
  const std::vector<std::string>& ids = **waiting;
  if (ids.empty()) return;
  log::info(kTarget, "Re-queueing {} meeting(s) left waiting at quit", ids.size());
  {
    auto slot = state.lock_slot();
    for (const std::string& meeting_id : ids)
      if (!is_summary_known(*slot, meeting_id)) hold_meeting(*slot, meeting_id, /*at_front=*/false);
  }
  release_held_meetings(state, app);
}

std::optional<GateWait> run_gate_pass(AppHandle& app, SummarizationState& state,
                                      GateLoopState& loop, double now) {
  const auto app_state = app.state();
  if (!app_state) return std::nullopt;

  const bool live = capture_live(*app_state, std::nullopt);
  const GateVerdict verdict = check_yield_gate(state.call_ended(), app, std::nullopt, now);
  if (live) stop_model_for_capture(app);

  const bool open = verdict.kind == GateVerdict::Kind::Open;
  if (open) {
    if (any_held(state)) release_held_meetings(state, app);
  } else {
    const WaitReason reason = *wait_reason_of(verdict);
    const std::uint8_t previous =
        state.exchange_announced_reason(static_cast<std::uint8_t>(reason));
    if (previous != static_cast<std::uint8_t>(reason))
      for (const std::string& meeting_id : held_copy(state))
        emit_summary_queued(app, meeting_id, reason);
  }
  // The hold stopped or kept the model off; warm it again as its policy asks.
  if (open && loop.was_held) boot::prewarm_local_model(app, *app_state);
  loop.was_held = !open;

  if (verdict.kind == GateVerdict::Kind::HoldUntil) {
    const auto until_end = wait_until_hold_ends(verdict.hold_until, now);
    return GateWait{live ? std::min(until_end, kLiveRecheck) : until_end};
  }
  if (live) return GateWait{kLiveRecheck};
  return GateWait{};
}

GateLoopOptions real_gate_loop_options() {
  return GateLoopOptions{
      .now = [] { return now_seconds(); },
      .wait =
          [](WakeSignal& wake, GateWait wait) {
            if (wait.timeout) {
              wake.wait_for(*wait.timeout);
              return;
            }
            // No timer: only a wake-up ends the wait.
            while (!wake.wait_for(std::chrono::hours(24))) {
            }
          },
  };
}

void yield_gate_loop(AppHandle& app, const GateLoopOptions& options,
                     const std::atomic<bool>& stop) {
  if (auto state = summary_state_of(app)) requeue_waiting_at_launch(app, *state);
  GateLoopState loop;
  while (!stop.load()) {
    const auto state = summary_state_of(app);
    if (!state) return;
    const auto wait = run_gate_pass(app, *state, loop, options.now());
    if (!wait || stop.load()) return;
    options.wait(state->gate_wake(), *wait);
  }
}

Status start_yield_gate(AppHandle& app) { return start_yield_gate(app, real_gate_loop_options()); }

Status start_yield_gate(AppHandle& app, GateLoopOptions options) {
  if (app.managed<YieldGateThread>()) return {}; // started before
  auto owner = std::make_shared<YieldGateThread>(summary_state_of(app));
  app.manage<YieldGateThread>(owner);
  if (app.managed<YieldGateThread>() != owner) return {}; // another start won
  auto thread = NamedThread::spawn(
      "yield-gate", [&app, options = std::move(options), stop = &owner->stop_flag()] {
        yield_gate_loop(app, options, *stop);
      });
  if (!thread) return fail("Failed to start the yield gate: {}", thread.error().message);
  owner->adopt(std::move(*thread));
  return {};
}

void stop_yield_gate(AppHandle& app) {
  if (auto owner = app.managed<YieldGateThread>()) owner->stop();
}

} // namespace vorma::app::llm
