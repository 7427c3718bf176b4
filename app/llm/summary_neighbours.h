// The summaries as the rest of the program reaches them: the recording
// side's after-meeting work, the summary sink's view of the slot and the
// meeting commands' queue hook, all over the application's summary state.
//
//   register_summary_services(app);   // at start-up, before any recording
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/engine/persistence/recording_neighbours.h"
#include "app/llm/streaming_tokens.h"
#include "app/meetings/summary_plan_commands.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

// What a recording's begin and end, and its post-stop work, do to the summaries.
class SummaryAfterMeetingWork final : public engine::AfterMeetingWork {
public:
  explicit SummaryAfterMeetingWork(AppHandle& app) : app_(app) {}

  // Records the end for the yield gate and wakes it.
  void note_recording_ended(double now) override;
  // Holds back an automatic run of the meeting (or one on the built-in
  // model) for the length of the recording, and starts the next request.
  void cancel_summary_for_recording(AppHandle& app, std::string_view meeting_id) override;
  void yield_builtin_model_for_recording(AppHandle& app) override;
  // `kind` 0 claims for a summary, anything else for a chapter run; `reason`
  // is the trigger's number.
  std::optional<std::uint64_t> claim_summarize_slot(std::string_view meeting_id, std::uint8_t kind,
                                                    std::uint8_t reason) override;
  // The automatic summary step; answers its outcome's number (3 busy, 2 superseded).
  int post_meeting_task(AppHandle& app, std::string_view meeting_id,
                        std::optional<std::uint64_t> claim) override;
  void run_post_meeting_actions(AppHandle& app, std::string_view meeting_id) override;
  void start_post_meeting_actions(AppHandle& app, std::string_view meeting_id) override;
  void enqueue_summary(AppHandle& app, std::string_view meeting_id) override;

private:
  AppHandle& app_;
};

// The summary sink's appends, onto the run's record in the slot.
class SlotSummaryRuns final : public SummaryRuns {
public:
  explicit SlotSummaryRuns(AppHandle& app) : app_(app) {}
  bool append_if_current(std::uint64_t run_id, std::string_view piece) override;

private:
  AppHandle& app_;
};

// A meeting's changed summary choice releases the held meetings.
class SlotSummaryQueueHook final : public meetings::SummaryQueueHook {
public:
  void refresh_queued_summary_plan(AppHandle& app) override;
};

// Registers the three on the handle. `app` outlives them.
void register_summary_services(AppHandle& app);

} // namespace vorma::app::llm
