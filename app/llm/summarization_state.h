// The one summary state of the application: a single run slot that every
// model run writing a meeting's summary content holds under a run token, the
// queue of requests waiting for it, the automatic summaries that found it
// busy, the meetings the yield gate holds back, and the in-flight run's task
// and cancel signal.
//
//   auto slot = state.lock_slot();
//   if (!slot->running) slot->running = state.new_run_record(id, false, SummaryTrigger::Manual);
//   const std::uint64_t token = slot->running->run_token;
//   slot.unlock();
//   if (state.is_current_run(token)) ...     // every write of a run checks first
//
// Locks are held only for short synchronous sections; events are sent and
// runs started after release. Nested order: the slot lock, then the task lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/llm/streaming.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app::llm {

// Why a run started; the values are logged and compared by number.
enum class SummaryTrigger : std::uint8_t {
  Manual = 0,       // llm_summarize, started at once (also a chapter regeneration)
  Automatic = 1,    // after a recording, a split or a merge
  Queued = 2,       // an automatic summary started from the queue
  QueuedManual = 3, // an explicit request that waited in the queue
  Retry = 4,        // the summary-failure card's retry
};
// "Manual", "Automatic", "Queued", "QueuedManual", "Retry".
std::string_view trigger_name(SummaryTrigger trigger);

// Why a meeting's summary waits.
enum class WaitReason : std::uint8_t { Summary = 0, OnCall = 1, MeetingSoon = 2, AfterCall = 3 };
// The wire names "summary", "onCall", "meetingSoon", "afterCall".
std::string_view wait_reason_wire(WaitReason reason);
// The log names "Summary", "OnCall", "MeetingSoon", "AfterCall".
std::string_view wait_reason_name(WaitReason reason);
// The stored "nothing announced yet" of `announced_reason`.
inline constexpr std::uint8_t kNoWaitReason = 255;

// A queued request: the meeting's automatic summary, an explicit request with
// the front end's choices, or the failure card's retry (the meeting's own
// choices apply).
struct AutoRequest {
  bool operator==(const AutoRequest&) const = default;
};
struct ExplicitRequest {
  std::optional<std::string> profile_id;
  std::optional<std::string> prompt_id;
  bool operator==(const ExplicitRequest&) const = default;
};
struct RetryRequest {
  bool operator==(const RetryRequest&) const = default;
};
using SummaryRequest = std::variant<AutoRequest, ExplicitRequest, RetryRequest>;

// The trigger of the record a queued request runs under: Auto → Queued,
// Explicit → QueuedManual, Retry → Retry.
SummaryTrigger queued_trigger(const SummaryRequest& request);

struct SummaryQueueItem {
  std::string meeting_id;
  SummaryRequest request;
  bool operator==(const SummaryQueueItem&) const = default;
};

// A request whose record was just placed in the slot, to be started.
struct StartRequest {
  std::string meeting_id;
  SummaryRequest request;
  std::uint64_t run_token = 0;
  bool operator==(const StartRequest&) const = default;
};

// The in-flight run.
struct SummaryRunRecord {
  std::string meeting_id;
  std::string in_flight_text{}; // the notes streamed so far
  std::uint64_t run_token = 0;
  bool chapter_run = false; // invisible to cancel, in-flight reads and the automatic checks
  bool saved = false;       // the run's notes row is stored
  bool local_model_mark = false; // an automatic run on the built-in model passed the gate
  SummaryTrigger trigger = SummaryTrigger::Manual;
};

// What the slot lock guards.
struct SummarySlot {
  std::deque<SummaryQueueItem> queue;  // oldest first
  std::vector<std::string> deferred;   // automatic summaries waiting for enqueue_summary
  std::deque<std::string> held;        // held back by the yield gate
  std::optional<SummaryRunRecord> running;
};

// The task running the in-flight run. Aborting raises its flag: the task's
// waits (screen text, the local model) and its model call end at their next
// check, and whatever it would still report is suppressed by its token check.
struct RunTaskHandle {
  CancelSource abort;
};

class SummarizationState {
public:
  using SlotGuard = std::unique_lock<std::mutex>;

  // The slot under its lock; `guard` hands out the fields.
  class LockedSlot {
  public:
    explicit LockedSlot(SummarizationState& state) : lock_(state.slot_mutex_), slot_(state.slot_) {}
    SummarySlot* operator->() { return &slot_; }
    SummarySlot& operator*() { return slot_; }
    void unlock() { lock_.unlock(); }
    bool owns_lock() const { return lock_.owns_lock(); }

  private:
    std::unique_lock<std::mutex> lock_;
    SummarySlot& slot_;
  };

  LockedSlot lock_slot() { return LockedSlot(*this); }

  // A new record with an empty text, not saved, not marked, and the next
  // token (the counter's value before the increment).
  SummaryRunRecord new_run_record(std::string_view meeting_id, bool chapter_run,
                                  SummaryTrigger trigger);
  // The next token; every claim takes a fresh one.
  std::uint64_t next_token() { return token_counter_.fetch_add(1); }

  // Under the slot lock: whether the running record carries `token`.
  bool is_current_run(std::uint64_t token);

  // Under the slot lock: appends a streamed piece to run `token`'s text
  // while it holds the slot; false (nothing changed) otherwise.
  bool append_if_current(std::uint64_t token, std::string_view piece);

  // The in-flight run's cancel signal, or nothing when `token` no longer
  // holds the slot. Keep the source for the whole call: a signal raised
  // before the state re-arms stays visible to it.
  std::optional<CancelSource> subscribe_cancel(std::uint64_t token);
  // A fresh, lowered signal for the next run; the old one can no longer be raised.
  void rearm_cancel();
  // Raises the in-flight run's signal, then aborts its task and lets it go.
  void release_task();
  // Stores the task of run `token` while that run holds the slot; otherwise
  // lets the handle go (the task runs on, detached).
  void store_task_handle(std::uint64_t token, RunTaskHandle handle);

  // The yield gate's wake-up: at most one pending notification.
  WakeSignal& gate_wake() { return gate_wake_; }
  void wake_gate() { gate_wake_.notify(); }

  // When the last recording session ended (seconds since the epoch).
  std::optional<double> call_ended();
  void set_call_ended(double at);

  // The reason last announced for the held meetings; kNoWaitReason for none.
  std::uint8_t announced_reason();
  // Stores `reason` and answers the value it replaced.
  std::uint8_t exchange_announced_reason(std::uint8_t reason);

private:
  WakeSignal gate_wake_;
  std::mutex gate_mutex_; // "yield gate mutex": call_ended_ and announced_reason_
  std::optional<double> call_ended_;
  std::uint8_t announced_reason_ = kNoWaitReason;
  std::mutex slot_mutex_;
  SummarySlot slot_;
  std::mutex task_mutex_;
  std::optional<RunTaskHandle> task_handle_;
  std::mutex cancel_mutex_;
  CancelSource cancel_sender_;
  std::atomic<std::uint64_t> token_counter_{0};
};

} // namespace vorma::app::llm
