// The yield gate: automatic summaries on the built-in local model stay out
// of a live recording's way. While a recording captures, for 10 s after one
// ends and from 60 s before to 120 s after a scheduled meeting's start they
// are held; when the gate opens the held meetings are queued again and the
// model is warmed up. One long-running loop re-evaluates the gate.
//
//   GateVerdict verdict = check_yield_gate(state.call_ended(), app, meeting_id);
//   if (auto reason = wait_reason_of(verdict)) yield_summary_run(state, app, id, token, *reason);
//   start_yield_gate(app);   // once, at start-up
//   stop_yield_gate(app);    // at shutdown: the loop ends and is joined
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/llm/summarization_state.h"
#include "vorma-core/error.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

struct GateVerdict {
  enum class Kind : std::uint8_t { Open = 0, OnCall = 1, HoldUntil = 2 };
  Kind kind = Kind::Open;
  bool after_call = false; // the hold comes from a recording's end
  double hold_until = 0;   // seconds since the epoch; for HoldUntil
  bool operator==(const GateVerdict&) const = default;
};

// OnCall → "onCall"; HoldUntil → "afterCall" or "meetingSoon"; Open → nothing.
std::optional<WaitReason> wait_reason_of(const GateVerdict& verdict);

// A scheduled meeting as the gate sees it.
struct UpcomingStart {
  double start = 0; // the meeting's startedAt
  bool skip_auto_record = false;
};

// The decision over what was read: a live capture holds the gate outright;
// otherwise the 10 s after `call_ended` and the span from 60 s before to
// 120 s after each upcoming start (unless it skips auto-recording) hold it
// until the latest of their ends. A tie with the after-call end counts as
// "meetingSoon".
GateVerdict decide_yield_gate(bool live, std::optional<double> call_ended,
                              std::span<const UpcomingStart> upcoming, double now);

// The scheduled meetings from half an hour before `now` to 60 s after it
// that the calendar visibility settings show. A failed read is logged and
// reads as none.
std::vector<UpcomingStart> read_upcoming_starts(AppHandle& app, double now);

// Blocks (it may read the upcoming meetings). `except_meeting`: a capture of
// that meeting does not count. Without `now`, the wall clock.
GateVerdict check_yield_gate(std::optional<double> call_ended, AppHandle& app,
                             std::optional<std::string_view> except_meeting);
GateVerdict check_yield_gate(std::optional<double> call_ended, AppHandle& app,
                             std::optional<std::string_view> except_meeting, double now);

// Marks the running record for the local model while it carries `run_token`.
void mark_local_model_run(SummarizationState& state, std::uint64_t run_token);

// Gives the slot back for an automatic run that must wait: its meeting goes
// to the back of `held`, "llm:summary-queued" with `reason`, the next queued
// request starts; the gate is woken in every case.
void yield_summary_run(SummarizationState& state, AppHandle& app, std::string_view meeting_id,
                       std::uint64_t run_token, WaitReason reason);

// Moves every held meeting into the slot (the first, when free) or the queue.
void release_held_meetings(SummarizationState& state, AppHandle& app);

// After a change of the language-model settings or of a meeting's summary
// plan: held meetings are released and the gate re-evaluates.
void refresh_queued_summary_plan(SummarizationState& state, AppHandle& app);

// Blocks. Holds again the meetings whose post-meeting work was left waiting
// at quit (those the slot does not know yet), then releases them.
void requeue_waiting_at_launch(AppHandle& app, SummarizationState& state);

// What the loop keeps from one pass to the next.
struct GateLoopState {
  bool was_held = false; // the previous pass's verdict was not open
};

// How long the loop waits for the gate's wake-up before the next pass.
struct GateWait {
  std::optional<std::chrono::milliseconds> timeout; // nothing: until woken
  bool operator==(const GateWait&) const = default;
};

// One pass of the loop at wall-clock `now`: evaluates the gate, stops the
// model while a capture is live, releases the held meetings when it is open
// (warming the model after a hold), announces a changed wait reason.
// Nothing when the application state is gone: the loop ends.
std::optional<GateWait> run_gate_pass(AppHandle& app, SummarizationState& state,
                                      GateLoopState& loop, double now);

// The loop's clock and wait; tests drive passes without sleeping.
struct GateLoopOptions {
  std::function<double()> now;                               // seconds since the epoch
  std::function<void(WakeSignal& wake, GateWait wait)> wait; // returns on a wake or timeout
};
// The wall clock and a wait on the wake-up signal.
GateLoopOptions real_gate_loop_options();

// The launch re-queue, then passes until the application state is gone or
// `stop` is set (set it, then wake the gate).
void yield_gate_loop(AppHandle& app, const GateLoopOptions& options,
                     const std::atomic<bool>& stop);

// Starts the gate's loop on a thread of its own ("yield-gate"), once per
// handle; a second call does nothing. Failure: "Failed to start the yield
// gate: {}".
Status start_yield_gate(AppHandle& app, GateLoopOptions options);
Status start_yield_gate(AppHandle& app);

// Ends the loop started on `app` and waits for its thread; nothing when none runs.
void stop_yield_gate(AppHandle& app);

} // namespace vorma::app::llm
