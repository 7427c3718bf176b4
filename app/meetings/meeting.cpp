#include "app/meetings/meeting.h"

#include <array>
#include <utility>

#include "app/database/connection.h"
#include "vorma-core/json.h"

namespace vorma::app::meetings {

namespace {

constexpr std::array<std::pair<MeetingState, std::string_view>, 7> kStates{{
    {MeetingState::Scheduled, "scheduled"},
    {MeetingState::Starting, "starting"},
    {MeetingState::Recording, "recording"},
    {MeetingState::Processing, "processing"},
    {MeetingState::Crashed, "crashed"},
    {MeetingState::Restarting, "restarting"},
    {MeetingState::Ended, "ended"},
}};

// Reads position `index` into `out`, or stops the mapping with the column's error.
template <class T> Status read(const database::Statement& row, int index, T& out) {
  VORMA_ASSIGN_OR_RETURN(auto value, row.get<T>(index));
  out = std::move(value);
  return {};
}

} // namespace

std::string_view meeting_state_text(MeetingState state) {
  for (const auto& [value, text] : kStates)
    if (value == state) return text;
  return "ended";
}

std::optional<MeetingState> parse_meeting_state(std::string_view text) {
  for (const auto& [value, name] : kStates)
    if (name == text) return value;
  return std::nullopt;
}

std::string_view content_kind_text(ContentKind kind) {
  return kind == ContentKind::Import ? "import" : "meeting";
}

std::optional<ContentKind> parse_content_kind(std::string_view text) {
  if (text == "meeting") return ContentKind::Meeting;
  if (text == "import") return ContentKind::Import;
  return std::nullopt;
}

Result<Meeting> meeting_from_row(const database::Statement& row) {
  Meeting m;
  Status s;
  // Positions follow kMeetingColumns; the first failure stops the mapping.
  (s = read(row, 0, m.id)) && (s = read(row, 1, m.title)) && (s = read(row, 2, m.started_at)) &&
      (s = read(row, 3, m.ended_at)) && (s = read(row, 4, m.state)) &&
      (s = read(row, 5, m.source)) && (s = read(row, 6, m.human_notes)) &&
      (s = read(row, 7, m.calendar_event_id)) && (s = read(row, 8, m.calendar_source)) &&
      (s = read(row, 9, m.meeting_url)) && (s = read(row, 10, m.mic_locked)) &&
      (s = read(row, 11, m.system_locked)) && (s = read(row, 12, m.detected_app)) &&
      (s = read(row, 13, m.recurring_series_id)) && (s = read(row, 14, m.keep_audio)) &&
      (s = read(row, 15, m.content_kind)) && (s = read(row, 16, m.source_filename)) &&
      (s = read(row, 17, m.source_size_bytes)) && (s = read(row, 18, m.source_sample_rate)) &&
      (s = read(row, 19, m.summary_profile_id)) && (s = read(row, 20, m.summary_prompt_id)) &&
      (s = read(row, 21, m.agent_workspace_id)) && (s = read(row, 22, m.auto_summarize)) &&
      (s = read(row, 23, m.skip_auto_record)) && (s = read(row, 24, m.conferencing_providers)) &&
      (s = read(row, 25, m.recorded_on)) && (s = read(row, 26, m.calendar_description));
  VORMA_TRY(s);
  return m;
}

void write_meeting_keys(nlohmann::ordered_json& j, const Meeting& m) {
  j["id"] = m.id;
  j["title"] = optional_json(m.title);
  j["startedAt"] = m.started_at;
  j["endedAt"] = optional_json(m.ended_at);
  j["state"] = m.state;
  j["source"] = m.source;
  j["humanNotes"] = optional_json(m.human_notes);
  j["calendarEventId"] = optional_json(m.calendar_event_id);
  j["calendarSource"] = optional_json(m.calendar_source);
  j["meetingUrl"] = optional_json(m.meeting_url);
  j["micLocked"] = m.mic_locked;
  j["systemLocked"] = m.system_locked;
  j["detectedApp"] = optional_json(m.detected_app);
  j["recurringSeriesId"] = optional_json(m.recurring_series_id);
  j["keepAudio"] = m.keep_audio;
  j["skipAutoRecord"] = m.skip_auto_record;
  j["summaryProfileId"] = optional_json(m.summary_profile_id);
  j["summaryPromptId"] = optional_json(m.summary_prompt_id);
  j["agentWorkspaceId"] = optional_json(m.agent_workspace_id);
  j["autoSummarize"] = optional_json(m.auto_summarize);
  j["contentKind"] = m.content_kind;
  j["sourceFilename"] = optional_json(m.source_filename);
  j["sourceSizeBytes"] = optional_json(m.source_size_bytes);
  j["sourceSampleRate"] = optional_json(m.source_sample_rate);
  j["recordedOn"] = optional_json(m.recorded_on);
  j["calendarDescription"] = optional_json(m.calendar_description);
}

void to_json(nlohmann::ordered_json& j, const Meeting& m) {
  j = nlohmann::ordered_json::object();
  write_meeting_keys(j, m);
}

void to_json(nlohmann::ordered_json& j, const LibraryMeeting& m) {
  j = nlohmann::ordered_json::object();
  write_meeting_keys(j, m.meeting);
  j["unassignedMinutes"] = optional_json(m.unassigned_minutes);
}

namespace {
template <class T> std::string array_text(std::span<const T> items) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& item : items)
    array.push_back(item);
  return array.dump();
}
} // namespace

std::string to_json_text(const Meeting& meeting) { return nlohmann::ordered_json(meeting).dump(); }

std::string to_json_text(std::span<const Meeting> meetings) { return array_text(meetings); }

std::string to_json_text(std::span<const LibraryMeeting> meetings) { return array_text(meetings); }

} // namespace vorma::app::meetings
