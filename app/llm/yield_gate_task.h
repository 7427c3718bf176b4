// The yield gate: automatic summaries on the built-in local model stay out
// of a live recording's way. While a recording captures, for 10 s after one
// ends and from 60 s before to 120 s after a scheduled meeting's start they
// are held; when the gate opens the held meetings are queued again and the
// model is warmed up. One long-running loop re-evaluates the gate.
//
//   GateVerdict verdict = check_yield_gate(state.call_ended(), app, meeting_id);
//   if (auto reason = wait_reason_of(verdict)) yield_summary_run(state, app, id, token, *reason);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "app/llm/summarization_state.h"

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

// Blocks (it may read the upcoming meetings). `except_meeting`: a capture of
// that meeting does not count.
GateVerdict check_yield_gate(std::optional<double> call_ended, AppHandle& app,
                             std::optional<std::string_view> except_meeting);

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

// Starts the gate's loop on a thread of its own ("yield-gate"): the launch
// re-queue of meetings left waiting at quit, then one pass per wake-up, per
// 2 s while a capture is live and per expired hold, until the application
// state is gone.
Status start_yield_gate(AppHandle& app);

} // namespace vorma::app::llm
