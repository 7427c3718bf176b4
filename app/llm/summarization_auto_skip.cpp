/*
 * Turns the reason for a skip into its event text and its log text, and reports the skip. The
 * report runs in a fixed order: log, give back the slot, tell the windows. Giving back the slot
 * also decides whether the event is sent, so a caller must not finish the run itself beforehand,
 * or the windows would hear nothing.
 */
#include "app/llm/summarization_auto_skip.h"

#include <nlohmann/json.hpp>

#include "app/database/invalidation.h"
#include "app/llm/summarization_queue.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {
namespace {

constexpr std::string_view kTarget = "vorma_app::llm::summarization_auto_skip";

// Both views point at string literals, so they stay valid after the function returns.
struct SkipNames {
  std::string_view wire;
  std::string_view name;
};

SkipNames names_of(AutoSummarySkipReason reason) {
  switch (reason) {
  case AutoSummarySkipReason::DisabledInSettings:
    return {"disabled-in-settings", "DisabledInSettings"};
  case AutoSummarySkipReason::DisabledForMeeting:
    return {"disabled-for-meeting", "DisabledForMeeting"};
  case AutoSummarySkipReason::NoModelConfigured:
    return {"no-model-configured", "NoModelConfigured"};
  case AutoSummarySkipReason::NoSegments: return {"no-segments", "NoSegments"};
  case AutoSummarySkipReason::SegmentFetchFailed:
    return {"segment-fetch-failed", "SegmentFetchFailed"};
  case AutoSummarySkipReason::MeetingMissing: return {"meeting-missing", "MeetingMissing"};
  case AutoSummarySkipReason::StillRecording: return {"still-recording", "StillRecording"};
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new reason lacks a case.
  return {"segment-fetch-failed", "SegmentFetchFailed"};
}

} // namespace

std::string_view skip_reason_wire(AutoSummarySkipReason reason) { return names_of(reason).wire; }
std::string_view skip_reason_name(AutoSummarySkipReason reason) { return names_of(reason).name; }

void emit_auto_summarize_skipped(SummarizationState& state, AppHandle& app,
                                 std::string_view meeting_id, std::uint64_t run_token,
                                 AutoSummarySkipReason reason) {
  log::info(kTarget, "Skipping summary for {} — {}", meeting_id, skip_reason_name(reason));
  // A step that lost the slot tells the windows nothing: the meeting now
  // belongs to whoever holds it.
  if (!finish_run(state, run_token, app)) return;
  // The ordered type keeps `meetingId` ahead of `reason`; the tests compare the event as text.
  nlohmann::ordered_json payload{{"meetingId", meeting_id}, {"reason", skip_reason_wire(reason)}};
  (void)database::emit_to_windows(app, "llm:auto-summarize-skipped", payload);
}

} // namespace vorma::app::llm
