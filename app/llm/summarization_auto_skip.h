// Why an automatic summary leaves its meeting alone, and the report of such a
// skip: a log line always, the slot given back, and
// "llm:auto-summarize-skipped" {"meetingId", "reason"} only when the skipping
// step still held the slot.
//
//   emit_auto_summarize_skipped(state, app, id, token, AutoSummarySkipReason::NoSegments);
#pragma once

#include <cstdint>
#include <string_view>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

class SummarizationState;

enum class AutoSummarySkipReason : std::uint8_t {
  DisabledInSettings = 0, // the meeting follows the setting, which is off
  DisabledForMeeting = 1, // the meeting's own switch is off
  NoModelConfigured = 2,
  NoSegments = 3,         // neither transcript nor screen text
  SegmentFetchFailed = 4, // the meeting row or its content could not be read
  MeetingMissing = 5,
  StillRecording = 6, // the recording session is bound to the meeting
};

// The event's `reason`: "disabled-in-settings", "disabled-for-meeting",
// "no-model-configured", "no-segments", "segment-fetch-failed",
// "meeting-missing", "still-recording".
std::string_view skip_reason_wire(AutoSummarySkipReason reason);
// The log text: "DisabledInSettings", "DisabledForMeeting", ...
std::string_view skip_reason_name(AutoSummarySkipReason reason);

// Logs the skip, gives the slot back when `run_token` holds it (the next
// queued request starts) and only then sends "llm:auto-summarize-skipped".
void emit_auto_summarize_skipped(SummarizationState& state, AppHandle& app,
                                 std::string_view meeting_id, std::uint64_t run_token,
                                 AutoSummarySkipReason reason);

} // namespace vorma::app::llm
