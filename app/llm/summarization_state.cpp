#include "app/llm/summarization_state.h"

#include <memory>

namespace vorma::app::llm {

std::shared_ptr<SummarizationState> make_summarization_state() {
  return std::make_shared<SummarizationState>();
}

std::string_view trigger_name(SummaryTrigger trigger) {
  switch (trigger) {
  case SummaryTrigger::Manual: return "Manual";
  case SummaryTrigger::Automatic: return "Automatic";
  case SummaryTrigger::Queued: return "Queued";
  case SummaryTrigger::QueuedManual: return "QueuedManual";
  case SummaryTrigger::Retry: return "Retry";
  }
  return "Manual";
}

std::string_view wait_reason_wire(WaitReason reason) {
  switch (reason) {
  case WaitReason::Summary: return "summary";
  case WaitReason::OnCall: return "onCall";
  case WaitReason::MeetingSoon: return "meetingSoon";
  case WaitReason::AfterCall: return "afterCall";
  }
  return "summary";
}

std::string_view wait_reason_name(WaitReason reason) {
  switch (reason) {
  case WaitReason::Summary: return "Summary";
  case WaitReason::OnCall: return "OnCall";
  case WaitReason::MeetingSoon: return "MeetingSoon";
  case WaitReason::AfterCall: return "AfterCall";
  }
  return "Summary";
}

SummaryTrigger queued_trigger(const SummaryRequest& request) {
  if (std::holds_alternative<ExplicitRequest>(request)) return SummaryTrigger::QueuedManual;
  if (std::holds_alternative<RetryRequest>(request)) return SummaryTrigger::Retry;
  return SummaryTrigger::Queued;
}

SummaryRunRecord SummarizationState::new_run_record(std::string_view meeting_id, bool chapter_run,
                                                    SummaryTrigger trigger) {
  return SummaryRunRecord{.meeting_id = std::string(meeting_id),
                          .run_token = next_token(),
                          .chapter_run = chapter_run,
                          .trigger = trigger};
}

bool SummarizationState::is_current_run(std::uint64_t token) {
  std::lock_guard lock(slot_mutex_);
  return slot_.running && slot_.running->run_token == token;
}

bool SummarizationState::append_if_current(std::uint64_t token, std::string_view piece) {
  std::lock_guard lock(slot_mutex_);
  if (!slot_.running || slot_.running->run_token != token) return false;
  slot_.running->in_flight_text.append(piece);
  return true;
}

std::optional<CancelSource> SummarizationState::subscribe_cancel(std::uint64_t token) {
  std::optional<CancelSource> source;
  {
    std::lock_guard lock(cancel_mutex_);
    source = cancel_sender_;
  }
  if (!is_current_run(token)) return std::nullopt;
  return source;
}

void SummarizationState::rearm_cancel() {
  CancelSource fresh;
  std::lock_guard lock(cancel_mutex_);
  cancel_sender_ = std::move(fresh);
}

void SummarizationState::release_task() {
  {
    std::lock_guard lock(cancel_mutex_);
    cancel_sender_.set(true);
  }
  std::optional<RunTaskHandle> handle;
  {
    std::lock_guard lock(task_mutex_);
    handle.swap(task_handle_);
  }
  if (handle) handle->abort.set(true);
}

void SummarizationState::store_task_handle(std::uint64_t token, RunTaskHandle handle) {
  std::lock_guard slot(slot_mutex_);
  if (!slot_.running || slot_.running->run_token != token) return;
  std::lock_guard task(task_mutex_);
  task_handle_ = std::move(handle); // an older handle is let go: its task runs on, detached
}

std::optional<double> SummarizationState::call_ended() {
  std::lock_guard lock(gate_mutex_);
  return call_ended_;
}

void SummarizationState::set_call_ended(double at) {
  std::lock_guard lock(gate_mutex_);
  call_ended_ = at;
}

std::uint8_t SummarizationState::announced_reason() {
  std::lock_guard lock(gate_mutex_);
  return announced_reason_;
}

std::uint8_t SummarizationState::exchange_announced_reason(std::uint8_t reason) {
  std::lock_guard lock(gate_mutex_);
  const std::uint8_t old = announced_reason_;
  announced_reason_ = reason;
  return old;
}

} // namespace vorma::app::llm
